// microres client URL DIR [FILE...]: the game client's side, runnable. A
// micro-client in DIR fetches the package from the web root URL, prepares its
// placeholder libraries, fetches the named files and, with --images N, asks
// for N random images of every library until they are on the screen. The
// files and the images come side by side over the download threads;
// --timeout bounds the whole run, every request included.
#include "client/MicroClient.h"
#include "cli/Commands.h"
#include "imagelib/ImageLibManager.h"
#include "imagelib/PngCodec.h"
#include "imagelib/Texture.h"
#include "imagelib/WMImages.h"
#include "support/EOrvoError.h"
#include "support/LoggerThread.h"
#include "support/Platform.h"
#include "support/Streams.h"

#include <algorithm>
#include <charconv>
#include <iomanip>
#include <numeric>
#include <random>

namespace {

int32_t NumberOption(TCommandLine& Cmd, std::string_view Name, int32_t Default, int32_t Min, int32_t Max) {
  const std::optional<std::string> Text = Cmd.Option(Name);
  if (!Text) return Default;
  int32_t Value = 0;
  const auto [End, Error] = std::from_chars(Text->data(), Text->data() + Text->size(), Value);
  if (Error != std::errc() || End != Text->data() + Text->size() || Value < Min || Value > Max)
    throw TUsageError("client: " + std::string(Name) + " is a number from " + std::to_string(Min) + " to " +
                      std::to_string(Max) + ", not " + *Text);
  return Value;
}

// Runs the client in its folder with a registry of its own, and puts the
// process's folder and registry back afterwards. The log files (Log\ in the
// folder) start only with StartLogging, once the client has opened.
class TClientSession {
public:
  explicit TClientSession(const std::string& Dir) : FOld(CurrentFolder()) {
    ForceDirectories(Dir);
    SetCurrentFolder(Dir);
    RecreateImageLibManager();
  }
  void StartLogging() {
    if (LoggerThread.load() != nullptr) return;
    ::StartLogging(IncludeTrailingBackslash(CurrentFolder()));
    FStartedLogging = true;
  }
  ~TClientSession() {
    RecreateImageLibManager();
    if (FStartedLogging) StopLogging();
    try {
      SetCurrentFolder(FOld);
    } catch (const EOrvoError&) {
      // The old folder went away meanwhile: stay where the client was.
    }
  }
  TClientSession(const TClientSession&) = delete;
  TClientSession& operator=(const TClientSession&) = delete;

private:
  std::string FOld;
  bool FStartedLogging = false;
};

// Count random images of every library (all of them when it has no more).
std::vector<TImageRequest> PickImages(TMicroClient& Client, int32_t Count, int32_t Seed) {
  std::mt19937 Random(static_cast<uint32_t>(Seed));
  std::vector<TImageRequest> Requests;
  for (const std::string& Name : Client.LibraryNames()) {
    std::vector<int32_t> All(static_cast<std::size_t>(std::max(Client.Library(Name)->ImageCount(), 0)));
    std::iota(All.begin(), All.end(), 0);
    std::vector<int32_t> Chosen;
    std::sample(All.begin(), All.end(), std::back_inserter(Chosen), Count, Random);
    for (const int32_t Index : Chosen) Requests.push_back({Name, Index});
  }
  return Requests;
}

// Writes each decoded image as Dir/<library path>/<index>.png.
int32_t ExportImages(const std::vector<TImageResult>& Results, const std::string& Dir) {
  int32_t Written = 0;
  for (const TImageResult& Result : Results) {
    if (Result.Outcome != TImageOutcome::ioDecoded) continue;
    uint8_t* Bits = nullptr;
    int32_t Pitch = 0;
    if (!Result.Texture->Lock(Bits, Pitch)) continue;
    const std::string Png = EncodePng(Bits, Result.Texture->Width(), Result.Texture->Height(), Pitch, true);
    Result.Texture->Unlock();
    const std::string Path = Dir + Result.Request.Library + "\\" + std::to_string(Result.Request.Index) + ".png";
    ForceDirectories(ExtractFilePath(Path));
    WriteFileAtomic(Path, Png);
    ++Written;
  }
  return Written;
}

}  // namespace

int RunClient(TCommandLine& Cmd) {
  const auto Start = std::chrono::steady_clock::now();
  Cmd.ExpectPositional(2, SIZE_MAX);
  const std::string Url = Cmd.Positional()[0];
  if (!IsHttpUrl(Url))
    throw TUsageError("client: URL is the web root of a target folder (http://... or https://...), not " + Url);
  const std::vector<std::string> Files(Cmd.Positional().begin() + 2, Cmd.Positional().end());
  const int32_t Images = NumberOption(Cmd, "--images", 0, 0, 1000000);
  const int32_t TimeoutSeconds = NumberOption(Cmd, "--timeout", 60, 1, 86400);
  const int32_t StallSeconds = NumberOption(Cmd, "--stall", 5, 1, 3600);
  const int32_t Downloaders = NumberOption(Cmd, "--downloaders", 2, 1, 16);
  const int32_t Seed = NumberOption(Cmd, "--seed", static_cast<int32_t>(std::random_device()() >> 1), 0, INT32_MAX);
  const std::optional<std::string> Export = Cmd.Option("--export");
  if (Export && Images == 0) throw TUsageError("client: --export needs --images");
  const std::string ExportDir =
      Export ? IncludeTrailingBackslash(AbsolutePath(*Export)) : "";
  const std::optional<std::string> CaCert = Cmd.Option("--cacert");
  if (CaCert && !FileExists(*CaCert))
    throw TUsageError("client: --cacert names a certificate bundle file, not " + *CaCert);
  const auto Deadline = Start + std::chrono::seconds(TimeoutSeconds);
  // Every line goes out at once, also into a file: a run that is killed keeps what it told.
  Cmd.Out() << std::unitbuf;

  TMicroClientSettings Settings;
  Settings.WebRoot = Url;
  Settings.Password = Cmd.Option("--password");
  Settings.Downloaders = Downloaders;
  Settings.TimeoutSeconds = TimeoutSeconds;
  Settings.StallSeconds = StallSeconds;
  if (CaCert) Settings.CaCert = AbsolutePath(*CaCert);
  TClientSession Session(AbsolutePath(Cmd.Positional()[1]));
  TMicroClient Client(Settings);
  Client.SetDeadline(Deadline);
  Client.SetOnLog([&Cmd](const std::string& Line) { Cmd.Out() << "  " << Line << "\n"; });
  Client.Open();
  Session.StartLogging();
  Cmd.Out() << "Package opened: " << Client.LibraryNames().size() << " libraries; placeholders ready in "
            << DisplayPath(CurrentFolder()) << "\n";
  Client.QueueFiles(Files);
  if (Images == 0) {
    Client.WaitForFiles();
    return 0;
  }

  const std::vector<TImageRequest> Requests = PickImages(Client, Images, Seed);
  const auto Asked = std::chrono::steady_clock::now();
  const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Asked);
  const std::vector<TImageResult> Results =
      Client.BringToScreen(Requests, std::max(Left, std::chrono::milliseconds(0)));
  const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Asked).count();
  Client.WaitForFiles();
  const auto Count = [&](TImageOutcome Outcome) {
    return std::count_if(Results.begin(), Results.end(), [&](const TImageResult& R) { return R.Outcome == Outcome; });
  };
  const auto Decoded = Count(TImageOutcome::ioDecoded), Missing = Count(TImageOutcome::ioWaiting),
             Undecodable = Count(TImageOutcome::ioUndecodable);
  const TMicroClientStats Stats = Client.Stats();
  Cmd.Out() << "Images: " << Results.size() << " asked, " << Decoded << " decoded, " << Count(TImageOutcome::ioEmpty)
            << " empty, " << Undecodable << " undecodable, " << Missing << " missing; " << Stats.PartsMerged
            << " parts merged, " << Stats.PartsFailed << " failed, " << Stats.BytesDownloaded << " bytes in "
            << std::fixed << std::setprecision(2) << Seconds << " s (" << std::setprecision(1)
            << (Seconds > 0 ? Decoded / Seconds : 0.0) << " images/s; " << Stats.Connections << " connections)\n";
  if (Export)
    Cmd.Out() << "Exported " << ExportImages(Results, ExportDir) << " images to " << DisplayPath(ExportDir) << "\n";
  if (Missing > 0 || Undecodable > 0)
    throw EOrvoError(std::to_string(Missing) + " images did not arrive within " + std::to_string(TimeoutSeconds) +
                     " s and " + std::to_string(Undecodable) + " could not be decoded");
  return 0;
}
