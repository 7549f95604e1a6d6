#pragma once
// TuSerialObject: an object whose published properties are stored in an XML
// file, one child element per property under a root named after the class.
// String properties hold their text; string-list properties hold the list's
// class name and, when not empty, a "DefinedProperties" element carrying the
// entries as a doubly Base64-encoded byte record.
#include <string>
#include <vector>

class TStream;

struct TPublishedProperty {
  std::string Name;
  std::string* Text = nullptr;              // a string property, or
  std::vector<std::string>* List = nullptr;  // a string-list property
};

class TuSerialObject {
public:
  virtual ~TuSerialObject() = default;
  // A hook for subclasses to set defaults; nothing here.
  virtual void LoadDefault() {}
  // Writes the file first when it does not exist; raises EOrvoError when it
  // cannot be read or parsed. Missing and extra elements are tolerated.
  virtual void LoadFromXMLFile(const std::string& AXMLFile);
  // Creates or replaces the file (through a temporary file and a rename).
  virtual void SaveToXMLFile(const std::string& AXMLFile);
  virtual void SaveToStream(TStream* AStream);
  virtual void LoadFromStream(TStream* AStream);

protected:
  virtual std::string ClassName() const = 0;
  // The published properties, in the order of the elements in the file.
  virtual std::vector<TPublishedProperty> PublishedProperties() = 0;

private:
  std::string ToXML();
  void FromXML(const std::string& Text);
};

// The "DefinedProperties" text of a list, and back (exposed for tests).
std::string EncodeDefinedProperties(const std::vector<std::string>& Items);
std::vector<std::string> DecodeDefinedProperties(const std::string& Text);
