/*
 * Publishes the four settings by name, each paired with a pointer to its string field or, for
 * FileList, to its string list.
 */
#include "app/BuilderConfig.h"

std::vector<TPublishedProperty> TMiniResBuilderConfig::PublishedProperties() {
  return {{"ClientPath", &ClientPath, nullptr},
          {"TargetPath", &TargetPath, nullptr},
          {"FileList", nullptr, &FileList},
          {"PassWord", &PassWord, nullptr}};
}
