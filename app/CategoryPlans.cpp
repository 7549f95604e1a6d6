// The steps of each category for the workers (see TBuildActions::TCategoryPlan).
#include "app/BuildActions.h"
#include "app/CompressStep.h"
#include "app/FileHelpers.h"
#include "app/ImageStep.h"
#include "support/Platform.h"
#include "support/TextUtil.h"

#include <algorithm>
#include <memory>

// Makes one step per library entry, sized by the listed library file and keyed so that entries
// naming the same library folder never run at the same time.
TBuildActions::TPlan TBuildActions::PlanImages(const std::vector<std::string>& Entries) {
  struct TLibraries {
    std::vector<std::string> Entries, Keys;
    uint32_t Start = 0;
  };
  auto Libraries = std::make_shared<TLibraries>();
  auto Plan = std::make_shared<TCategoryPlan>();
  Libraries->Entries = Entries;
  for (const std::string& E : Libraries->Entries) {
    const TListedLibrary Listed = ListedLibraryFile(FInputs.ClientPath, E);
    // Negative sizes are clamped to 0.
    Plan->Sizes.push_back(std::max<int64_t>(FileSizeOf(Listed.Path), 0));
    // Entries that name one library write one library folder.
    Libraries->Keys.push_back(
        UpperCase(StringReplaceAll(ExtractFilePath(E) + ExtractFileNameNoExt(Listed.Path), "\\", "/")));
  }
  // Start is set when the display reaches this category, so the time logged at Close runs from
  // that point.
  Plan->Open = [Libraries] { Libraries->Start = GetTickCount32(); };
  Plan->Key = [Libraries](std::size_t I) { return Libraries->Keys[I]; };
  // The client and target paths are captured by value, so steps on worker threads use their own
  // copies rather than FInputs.
  Plan->Run = [Libraries, Client = FInputs.ClientPath, Target = FInputs.TargetText,
               Size = Plan->Sizes, MD5Of = SourceMD5()](std::size_t I, TStepReport& Report) {
    int64_t Reported = 0;
    const TSpliterHooks Hooks{.ProcessMessages = [&Report] { Report.CheckStop(); },
                              .ShowErrorMessage = [&Report](const std::string& Text) { Report.ErrorMessage(Text); },
                              .Progress =
                                  [&Report, &Reported](int64_t Bytes) {
                                    Reported += Bytes;
                                    Report.Progress(Bytes);
                                  },
                              .SourceMD5 = MD5Of,
                              .CheckStop = [&Report] { Report.CheckStop(); }};
    SplitOneLibrary(Client, Libraries->Entries[I], Target, [&Report](const std::string& Line) { Report.Line(Line); },
                    Hooks);
    // Tops the byte count up to the step's listed size, so a cut that reports fewer bytes, or none
    // at all, still moves the progress by the whole size.
    Report.Progress(std::max<int64_t>(Size[I] - Reported, 0));
  };
  Plan->Close = [this, Libraries] {
    FServices.ProcessMessages();
    Log("处理完毕:共计耗时:" + GetDurationText(GetTickCount32() - Libraries->Start));
  };
  return Plan;
}

namespace {

// The key under which two outputs are one file (names compare without case).
std::string OutputKey(const std::string& Path) { return UpperCase(StringReplaceAll(Path, "\\", "/")); }

}  // namespace

// With an empty SubDir the output is D + entry + .z, keeping the entry's folders; otherwise it is
// D + the bare file name + .z. For example, entry Map\a.map with SubDir Map writes
// Target\Map\a.map.z.
TBuildActions::TPlan TBuildActions::PlanCompressedFiles(const std::string& SubDir, const std::string& Label,
                                                       const std::vector<std::string>& List) {
  struct TFiles {
    std::vector<std::string> Sources, Outputs;
    std::vector<TCompressResult> Results;
  };
  auto Files = std::make_shared<TFiles>();
  auto Plan = std::make_shared<TCategoryPlan>();
  const std::string D = FInputs.TargetText + SubDir + "\\";
  for (const std::string& E : List) {
    const std::string S = FInputs.ClientPath + E;
    Files->Sources.push_back(S);
    Files->Outputs.push_back(SubDir.empty() ? D + E + ".z" : D + ExtractFileNameNoExt(S) + ExtractFileExt(S) + ".z");
    Plan->Sizes.push_back(std::max<int64_t>(FileSizeOf(S), 0));
  }
  // Results start as up to date, so End does nothing for a step that has not recorded a write.
  Files->Results.assign(List.size(), TCompressResult::crUpToDate);
  Plan->CostPerByte = 30;  // deflate at level 9 against a library's hash and copy
  Plan->Open = [D] {
    if (!DirectoryExists(D)) ForceDirectories(D);
  };
  // Steps are keyed by the case-folded output path, so two entries writing the same .z file run
  // one after another.
  Plan->Key = [Files](std::size_t I) { return OutputKey(Files->Outputs[I]); };
  Plan->Run = [Files, Label, MD5Of = SourceMD5()](std::size_t I, TStepReport& Report) {
    Files->Results[I] = CompressOneFile(
        Files->Sources[I], Files->Outputs[I], Label, [&Report](const std::string& Line) { Report.Line(Line); },
        [&Report](int64_t Bytes) {
          Report.Progress(Bytes);
          Report.CheckStop();
        },
        MD5Of);
  };
  Plan->End = [this, Files](std::size_t I) {
    // Messages are pumped only after a file was written.
    if (Files->Results[I] == TCompressResult::crWritten) FServices.ProcessMessages();
  };
  Plan->Close = [this, Label] { Log("========【" + Label + "文件完毕】======="); };
  return Plan;
}
