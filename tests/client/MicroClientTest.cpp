/*
 * Runs the micro-client end to end over the fixture's target folder. It opens the package, lists
 * the libraries, brings images to the screen as the source libraries decode them, and fetches
 * single files. Fetches go to nginx, to a closed port while Down is set, or straight to the target
 * folder when ServeFiles is set. Other cases break a part, the package or the files kept in the
 * client folder. They check that each failure is logged and marked psError, is asked for again
 * only after more than ten seconds, and that a refused package writes nothing to the client folder
 * or outside it.
 */
#include "tests/client/MicroClientFixture.h"

namespace {

TEST_F(TMicroClientTest, BringsEveryImageAsTheOriginalLibraryDecodesItAndFetchesFiles) {
  MICRORES_SKIP_WITHOUT_NGINX();
  // Serve starts nginx over T/target and stores its port in LivePort, where the client's fetch
  // function sends each request.
  Serve();
  auto Client = MakeClient();
  Client->Open();
  // Open stores the package in the client folder and lists each library under its package name,
  // with a backslash and no extension.
  EXPECT_EQ(Client->LibraryNames(), (std::vector<std::string>{"Data\\Hat", "Data\\Mon"}));
  EXPECT_EQ(GetFile(T / "client/MiniVer.OrvoVer"), GetFile(T / "target/MiniVer.OrvoVer"));

  struct TOriginal {
    const char* Name;
    std::unique_ptr<TWMImages> Lib;
  };
  TOriginal Originals[] = {{"Data\\Hat", std::make_unique<TWZLImages>()},
                           {"Data\\Mon", std::make_unique<TWMPackageImages>()}};
  Originals[0].Lib->SetFileName(T / "src/Data/Hat.wzl");
  Originals[1].Lib->SetFileName(T / "src/Data/Mon.data");
  std::vector<TImageRequest> Requests;
  for (TOriginal& Original : Originals) {
    Original.Lib->Initialize();
    for (int32_t I = 0; I < Original.Lib->ImageCount(); ++I) Requests.push_back({Original.Name, I});
  }
  const std::vector<TImageResult> Results = Client->BringToScreen(Requests, std::chrono::seconds(30));
  int Decoded = 0;
  for (const TImageResult& Result : Results)
    Decoded += ExpectAsOriginal(Result, *Originals[Result.Request.Library == "Data\\Mon"].Lib);
  // Hat has 40 images, and every ninth one (indices 4, 13, 22 and 31) is empty, so 36 decode; all
  // 16 Mon images decode too, giving 52.
  EXPECT_EQ(Decoded, 40 - 4 + 16);
  for (int32_t Part = 0; Part < PartCount("Hat", ".wzl"); ++Part) EXPECT_EQ(Client->PartState("Data\\Hat", Part), PsOk);
  // Each part file in the target is merged once, so the merged count equals the number of part
  // files of both libraries.
  EXPECT_EQ(Client->Stats().PartsMerged, PartCount("Hat", ".wzl") + PartCount("Mon", ".data"));
  EXPECT_EQ(Client->Stats().PartsFailed, 0);

  Client->FetchFile("Map\\0.map");
  EXPECT_EQ(GetFile(T / "client/Map/0.map"), GetFile(T / "src/Map/0.map"));
  EXPECT_THROW(Client->FetchFile("Map\\1.map"), EOrvoError);     // not in the package
  EXPECT_THROW(Client->FetchFile("..\\Map\\0.map"), EOrvoError);  // outside the folder
  // Cuts the served .z file to 100 bytes and removes the local copy, so the next fetch must
  // download and inflate the cut stream.
  PutFile(T / "target/Map/0.map.z", GetFile(T / "target/Map/0.map.z").substr(0, 100));
  fs::remove(T / "client/Map/0.map");
  try {
    Client->FetchFile("Map\\0.map");
    ADD_FAILURE() << "a cut .z file was taken";
  } catch (const EOrvoError& E) {
    EXPECT_EQ(std::string(E.what()), "http://server/Map/0.map.z: the zlib stream is cut short");
  }
  // A failed inflate leaves no partial file behind.
  EXPECT_FALSE(fs::exists(T / "client/Map/0.map"));
}

TEST_F(TMicroClientTest, BadPartsTurnToErrorsAreNeverIndexedAndAreAskedForAgainAfterTenSeconds) {
  MICRORES_SKIP_WITHOUT_NGINX();
  const std::string Part1 = T / "target/Data/Hat/Hat.wzl1";
  const std::string Good = GetFile(Part1);
  struct TFault {
    const char* Name;
    std::function<void()> Break;
    const char* Says;  // in the log line, beside the part's URL
    int Attempts = 1;  // fetches of the part before it fails (a refused connection is tried again at once)
  };
  const TFault Faults[] = {
      {"404", [&] { fs::remove(Part1); }, "HTTP status 404"},
      {"truncated", [&] { PutFile(Part1, Good.substr(0, Good.size() / 2)); }, "is cut short"},
      {"magic", [&] { PutFile(Part1, "XXXX" + Good.substr(4)); }, "is no part file"},
      {"length field", [&] { PutFile(Part1, Good.substr(0, 4) + "\xFF\xFF\x00\x00" + Good.substr(8)); },
       "is cut short"},
      {"pixel byte", [&] {
         // Flips a byte near the end of the part, so the header still reads and only the check of
         // the pixels reports damage.
         std::string Bad = Good;
         Bad[Bad.size() - 30] ^= 0x5A;
         PutFile(Part1, Bad);
       }, "damaged pixel data"},
      {"trailing bytes", [&] { PutFile(Part1, Good + "junk"); }, "bytes after its last image"},
      {"another library's part", [&] { PutFile(Part1, GetFile(T / "target/Data/Mon/Mon.data0")); }, "Part of images"},
      {"html page", [&] { PutFile(Part1, "<html><body>Not here</body></html>"); }, "is no part file"},
      {"refused", [&] { Down = true; }, "Couldn't connect", 4},
  };
  // TFakeTicks makes the client read Tick as its clock in milliseconds, so the retry delay can be
  // passed without waiting.
  uint32_t Tick = 5000000;
  const TFakeTicks Fake([&] { return Tick; });

  for (const TFault& Fault : Faults) {
    SCOPED_TRACE(Fault.Name);
    // Each fault starts from an empty client folder, the good part and a new nginx, so no state
    // carries over from an earlier fault.
    Restart(true);
    PutFile(Part1, Good);
    Down = false;
    Serve();
    auto Client = MakeClient();
    Client->Open();
    TWMImages* Hat = Client->Library("Data\\Hat");
    TImageFilePartInfo* Info = nullptr;
    TMiniResFilePackage Package;
    Package.LoadPackageFromFile("MiniVer.OrvoVer", "orvo");
    ASSERT_TRUE(Package.TryGetImagePartInfo("Data\\Hat.wzl", Info));
    int32_t Start = 0, End = 0;
    // Start..End are the image indices that part 1 covers; asking for any of them requests the
    // part.
    ASSERT_TRUE(Info->GetPartIndex(1, Start, End));
    // This is the placeholder index written by Open; a failed part must leave it byte for byte
    // unchanged.
    const std::string PlaceholderIndex = GetFile(T / "client/Data/Hat.wzx");

    Fault.Break();
    PartFetches = 0;
    // The first request for an image of the part returns no surface and starts the part's
    // download.
    EXPECT_EQ(Hat->GetImageSurface(Start), nullptr);
    EXPECT_EQ(Client->PartState("Data\\Hat", 1), psDowing);
    Drain(*Client);
    EXPECT_EQ(Client->PartState("Data\\Hat", 1), psError);
    EXPECT_NE(Logged.find("Part 1 of Data\\Hat.wzl failed (http://server/Data/Hat/Hat.wzl1): "), std::string::npos)
        << Logged;
    EXPECT_NE(Logged.find(Fault.Says), std::string::npos) << Logged;
    // A refused connection is tried again at once and reaches 4 fetches, while every other fault
    // fails after one.
    EXPECT_EQ(PartFetches, Fault.Attempts);
    EXPECT_EQ(GetFile(T / "client/Data/Hat.wzx"), PlaceholderIndex);
    // The library file stays at its 64-byte placeholder size, and no image of the failed part gets
    // an index.
    EXPECT_EQ(fs::file_size(T / "client/Data/Hat.wzl"), 64u);
    for (int32_t I = Start; I <= End; ++I) EXPECT_EQ(Hat->GetIndex(I), -1);

    Tick += 10000;  // not more than 10000 ms since the request
    EXPECT_EQ(Hat->GetImageSurface(End), nullptr);
    EXPECT_EQ(Client->Pending(), 0);
    EXPECT_EQ(PartFetches, Fault.Attempts);

    PutFile(Part1, Good);
    Down = false;
    // One more millisecond goes past the ten-second wait, so this request downloads the part
    // again.
    Tick += 1;
    EXPECT_EQ(Hat->GetImageSurface(End), nullptr);
    Drain(*Client);
    EXPECT_EQ(PartFetches, Fault.Attempts + 1);
    EXPECT_EQ(Client->PartState("Data\\Hat", 1), PsOk);
    EXPECT_NE(Hat->GetImageSurface(End), nullptr);
    // PartsFailed still counts the earlier failure after the retry succeeds.
    EXPECT_EQ(Client->Stats().PartsFailed, 1);
  }
}

TEST_F(TMicroClientTest, PackagesThatDoNotOpenOrLeaveTheFolderAreRefused) {
  MICRORES_SKIP_WITHOUT_NGINX();
  const std::string Package = GetFile(T / "target/MiniVer.OrvoVer");
  struct TCase {
    const char* Name;
    std::string Served;  // empty: no package on the server
    std::optional<std::string> Password = "orvo";
    bool Refused = false;
  };
  const TCase Cases[] = {
      {"missing", ""},
      {"not zlib", "this is no package"},
      {"cut short", Package.substr(0, Package.size() / 2)},
      {"wrong password", Package, "other"},
      {"library above the folder", HostilePackage("..\\Evil\\Evil", "Map\\0.map")},
      {"library at the root", HostilePackage("\\Evil\\Evil", "Map\\0.map")},
      {"file above the folder", HostilePackage("Data\\Hat", "..\\..\\Evil.txt")},
      {"connection refused", Package, "orvo", true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A fresh registry for each case, so MiniOpend cannot be left set by the case before.
    RecreateImageLibManager();
    if (Case.Served.empty())
      fs::remove(T / "target/MiniVer.OrvoVer");
    else
      PutFile(T / "target/MiniVer.OrvoVer", Case.Served);
    Serve();
    // In the refused case nginx is stopped and Down is set, so the package fetch goes to the
    // closed port.
    if (Case.Refused) Server.reset();
    Down = Case.Refused;
    auto Client = MakeClient(Case.Password);
    EXPECT_THROW(Client->Open(), EOrvoError);
    // Each refusal must leave the client folder empty and create nothing named Evil above it.
    EXPECT_TRUE(fs::is_empty(T / "client"));
    EXPECT_FALSE(fs::exists(T / "Evil"));
    EXPECT_FALSE(fs::exists(T / "Evil.txt"));
    EXPECT_FALSE(ImageLibManager->MiniOpend());
  }

  // Without a password the digest is not compared.
  RecreateImageLibManager();
  PutFile(T / "target/MiniVer.OrvoVer", Package);
  Serve();
  Down = false;
  auto Client = MakeClient(std::nullopt);
  Client->Open();
  EXPECT_TRUE(ImageLibManager->MiniOpend());
  // Opening without a password brings the libraries into the client folder, Mon.data among them.
  EXPECT_TRUE(fs::exists(T / "client/Data/Mon.data"));
}

TEST_F(TMicroClientTest, LibraryNamesWithDotsAndAnyLetterCaseArriveInBothFormats) {
  // Files are read straight from the target folder with case-sensitive names, so this test runs
  // without nginx.
  ServeFiles = true;
  struct TName {
    const char* File;  // source library file under Data
    const char* Name;  // its name in the package
    const char* Folder;  // its folder on the server
  };
  const TName Names[] = {
      {"Pot.v2.data", "Data\\Pot.v2", "Data/Pot.v2"},
      {"Items.old.wzl", "Data\\Items.old", "Data/Items.old"},
      {"MiXed.Data", "Data\\MiXed", "Data/MiXed"},
      {"UP.WZL", "Data\\UP", "Data/UP"},
      {"lower.wzl", "Data\\lower", "Data/lower"},
      {"a.b.c.DATA", "Data\\a.b.c", "Data/a.b.c"},
      // Libraries whose names the dotted ones extend.
      {"Items.wzl", "Data\\Items", "Data/Items"},
      {"Pot.v3.data", "Data\\Pot.v3", "Data/Pot.v3"},
      {"Pot.data", "Data\\Pot", "Data/Pot"},
  };
  uint32_t Seed = 500;
  // Seeds 600, 700 and so on give each library different images.
  for (const TName& N : Names) PutLibrary(N.File, 30, Seed += 100);
  Publish();

  uint32_t Tick = 7000000;
  const TFakeTicks Fake([&] { return Tick; });
  // The second run keeps the client folder, so every part is already merged and nothing should be
  // downloaded.
  for (const bool Again : {false, true}) {
    SCOPED_TRACE(Again ? "second run over the same folder" : "first run");
    Restart(false);
    auto Client = MakeClient();
    Client->Open();
    for (const TName& N : Names) {
      SCOPED_TRACE(N.File);
      ASSERT_NE(std::find(Client->LibraryNames().begin(), Client->LibraryNames().end(), N.Name),
                Client->LibraryNames().end());
      ExpectImagesAsSource(*Client, N.Name, T / (std::string("src/Data/") + N.File));
      const std::string Stem = fs::path(N.Folder).filename().string();
      // Part files take a lowercase extension whatever letter case the source file used, and the
      // stem comes from the server folder.
      const int Parts = PartCount(Stem, UpperCase(ExtractFileExt(N.File)) == ".WZL" ? ".wzl" : ".data");
      ASSERT_GE(Parts, 2);
      // On the second run the images are already in the local library, so no part is requested and
      // each state stays psEmpty.
      for (int32_t Part = 0; Part < Parts; ++Part) EXPECT_EQ(Client->PartState(N.Name, Part), Again ? psEmpty : PsOk);
      EXPECT_EQ(FetchesOf[N.Folder], Again ? 0 : Parts);
    }
    EXPECT_EQ(Client->Stats().PartsFailed, 0) << Logged;
    // Long after, every image is still there: nothing is asked for again.
    Tick += 30000;
    const int Before = PartFetches;
    for (const TName& N : Names) {
      TWMImages* Lib = Client->Library(N.Name);
      for (int32_t I = 0; I < Lib->ImageCount(); ++I) Lib->GetImageSurface(I);
    }
    EXPECT_EQ(Client->Pending(), 0);
    EXPECT_EQ(PartFetches, Before);
    EXPECT_EQ(Logged.find("Fresh placeholder"), std::string::npos) << Logged;
  }
}

TEST_F(TMicroClientTest, ALibraryChangedOnTheServerIsFetchedAgainAndAnUnchangedOneIsNeverTouched) {
  ServeFiles = true;
  // Hat's part count in its first description; a partial first run fetched part 0 only, so the
  // rest is counted from this.
  const int OldParts = DescribedParts("Hat");
  struct TCase {
    const char* Name;
    bool Complete;                   // the first run brings every image of Hat, else only part 0's
    std::function<void()> Between;   // what happens before the second run
    bool Fresh;                      // the second run starts Hat from a fresh placeholder
  };
  const TCase Cases[] = {
      {"complete, unchanged", true, [] {}, false},
      {"partial, unchanged", false, [] {}, false},
      {"complete, rebuilt with more images", true, [&] { PutLibrary("Hat.wzl", 80, 900); Publish(); }, true},
      {"partial, rebuilt with other images", false, [&] { PutLibrary("Hat.wzl", 40, 700); Publish(); }, true},
      {"complete, index deleted", true, [&] { fs::remove(T / "client/Data/Hat.wzx"); }, true},
      {"complete, kept description deleted", true, [&] { fs::remove(T / "client/Data/Hat.MiniData"); }, true},
      {"partial, kept description damaged", false, [&] { PutFile(T / "client/Data/Hat.MiniData", "junk"); }, true},
  };
  const std::string OriginalHat = GetFile(T / "src/Data/Hat.wzl");
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Each case restores the original Hat and publishes again, since the case before may have
    // rebuilt it.
    PutLibrary("Hat.wzl", 40, 0);
    ASSERT_EQ(GetFile(T / "src/Data/Hat.wzl"), OriginalHat);
    Publish();
    Restart(true);
    int32_t Part0End = 0;
    {
      auto Client = MakeClient();
      Client->Open();
      TWMImages* Hat = Client->Library("Data\\Hat");
      int32_t Start = 0;
      TMiniResFilePackage Package;
      Package.LoadPackageFromFile("MiniVer.OrvoVer", "orvo");
      TImageFilePartInfo* Info = nullptr;
      ASSERT_TRUE(Package.TryGetImagePartInfo("Data\\Hat.wzl", Info));
      ASSERT_TRUE(Info->GetPartIndex(0, Start, Part0End));
      ExpectImagesAsSource(*Client, "Data\\Hat", T / "src/Data/Hat.wzl", 0, Case.Complete ? -1 : Part0End);
      ExpectImagesAsSource(*Client, "Data\\Mon", T / "src/Data/Mon.data");
      // After a partial first run, the first image past part 0 must still lack an index.
      EXPECT_EQ(Hat->GetIndex(Part0End + 1), Case.Complete ? Hat->GetIndex(Part0End + 1) : -1);
    }
    // Mon's bytes and write time, which the second run must leave as they are.
    const std::string MonBytes = GetFile(T / "client/Data/Mon.data");
    const auto MonTime = fs::last_write_time(T / "client/Data/Mon.data");
    Case.Between();

    Restart(false);
    auto Client = MakeClient();
    Client->Open();
    // A fresh placeholder for Hat is logged exactly in the cases marked Fresh: a rebuilt library,
    // or a local index or description that is gone or damaged.
    EXPECT_EQ(Logged.find("Fresh placeholder for Data\\Hat.wzl") != std::string::npos, Case.Fresh) << Logged;
    ExpectImagesAsSource(*Client, "Data\\Hat", T / "src/Data/Hat.wzl");
    ExpectImagesAsSource(*Client, "Data\\Mon", T / "src/Data/Mon.data");
    const int NewParts = DescribedParts("Hat");
    // A fresh start fetches every part of the new description, a complete unchanged library
    // fetches none, and a partial one fetches all but part 0; with OldParts 3 that gives 2.
    const int Expected = Case.Fresh ? NewParts : Case.Complete ? 0 : OldParts - 1;
    EXPECT_EQ(FetchesOfLibrary("Hat"), Expected);
    EXPECT_EQ(FetchesOfLibrary("Mon"), 0);
    EXPECT_EQ(Client->Stats().PartsFailed, 0) << Logged;
    EXPECT_EQ(GetFile(T / "client/Data/Mon.data"), MonBytes);
    EXPECT_EQ(fs::last_write_time(T / "client/Data/Mon.data"), MonTime);
    // The description is kept in the client folder again after every case, including those that
    // deleted or damaged it.
    EXPECT_TRUE(fs::exists(T / "client/Data/Hat.MiniData"));
  }
}

TEST_F(TMicroClientTest, APartIsNeverMergedIntoALibraryMadeFromAnotherDescription) {
  ServeFiles = true;
  auto Client = MakeClient();
  Client->Open();
  TWMImages* Hat = Client->Library("Data\\Hat");
  const std::string Kept = GetFile(T / "client/Data/Hat.MiniData");
  // Another description with the same image count and another MD5 takes its place meanwhile.
  std::string Other = Kept;
  // Changes one character of the kept description's MD5 so it differs while the image count stays
  // the same.
  Other[MiniDataMD5Offset] = Other[MiniDataMD5Offset] == 'A' ? 'B' : 'A';
  PutFile(T / "client/Data/Hat.MiniData", Other);
  // The request starts part 0; when it arrives, the kept description no longer matches, and the
  // client refuses to merge it.
  EXPECT_EQ(Hat->GetImageSurface(0), nullptr);
  Drain(*Client);
  EXPECT_EQ(Client->PartState("Data\\Hat", 0), psError);
  EXPECT_NE(Logged.find("another description"), std::string::npos) << Logged;
  // The library stays at its 64-byte placeholder, and image 0 stays without an index.
  EXPECT_EQ(fs::file_size(T / "client/Data/Hat.wzl"), 64u);
  EXPECT_EQ(Hat->GetIndex(0), -1);
}

TEST_F(TMicroClientTest, DownloadsThatHangEndWithinTheTimeout) {
  const std::string Package = GetFile(T / "target/MiniVer.OrvoVer");
  for (const bool PackageAnswers : {false, true}) {
    SCOPED_TRACE(PackageAnswers ? "the parts hang" : "the package hangs");
    Restart(true);
    // With an empty package the server answers nothing, so Open hangs; otherwise the package
    // arrives and only the parts hang.
    THangingServer Server(PackageAnswers ? Package : "");
    TMicroClientSettings Settings;
    Settings.WebRoot = Server.Url();
    // With a 2 s timeout, both the hanging package and a hanging part end well within the limits
    // checked below.
    Settings.TimeoutSeconds = 2;
    const auto Start = std::chrono::steady_clock::now();
    {
      TMicroClient Client(Settings);
      Client.SetOnLog([this](const std::string& Line) { Logged += Line + "\n"; });
      if (PackageAnswers) {
        Client.Open();
        // Within 6 s the image stays waiting, because its part failed at the timeout.
        const std::vector<TImageResult> Results = Client.BringToScreen({{"Data\\Hat", 0}}, std::chrono::seconds(6));
        EXPECT_EQ(Results[0].Outcome, TImageOutcome::ioWaiting);
        EXPECT_GE(Client.Stats().PartsFailed, 1);
      } else {
        try {
          Client.Open();
          ADD_FAILURE() << "a package that never comes opened";
        } catch (const EOrvoError& E) {
          Logged += E.what();
        }
      }
      EXPECT_NE(Logged.find("no answer within 2 s"), std::string::npos) << Logged;
    }
    // curl's own limit would be 30 s; the client's comes well before.
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(PackageAnswers ? 12 : 6));
  }
}

}  // namespace

namespace {

TEST_F(TMicroClientTest, AFailedOpenLeavesTheClientAsItWasAndAFailingLogLosesNoDownload) {
  ServeFiles = true;
  const std::string Good = GetFile(T / "target/MiniVer.OrvoVer");
  // The file path in this package leaves the client folder, so Open must throw.
  PutFile(T / "target/MiniVer.OrvoVer", HostilePackage("Data\\Hat", "..\\..\\Evil.txt"));
  auto Client = MakeClient();
  EXPECT_THROW(Client->Open(), EOrvoError);
  // The failed Open registers no library, and the same client then opens the good package.
  EXPECT_TRUE(Client->LibraryNames().empty());
  PutFile(T / "target/MiniVer.OrvoVer", Good);
  Client->Open();
  EXPECT_EQ(Client->LibraryNames(), (std::vector<std::string>{"Data\\Hat", "Data\\Mon"}));

  // Two parts fail and the log raises for each line: both still end as errors.
  fs::remove(T / "target/Data/Hat/Hat.wzl1");
  fs::remove(T / "target/Data/Hat/Hat.wzl2");
  // From here on each log line throws, including the failure line of each missing part.
  Client->SetOnLog([](const std::string& Line) { throw EOrvoError("the log is gone: " + Line); });
  TMiniResFilePackage Package;
  Package.LoadPackageFromFile("MiniVer.OrvoVer", "orvo");
  TImageFilePartInfo* Info = nullptr;
  ASSERT_TRUE(Package.TryGetImagePartInfo("Data\\Hat.wzl", Info));
  TWMImages* Hat = Client->Library("Data\\Hat");
  for (const int32_t Part : {1, 2}) {
    int32_t Start = 0, End = 0;
    ASSERT_TRUE(Info->GetPartIndex(Part, Start, End));
    // Requests the first image of parts 1 and 2, which starts both downloads.
    Hat->GetImageSurface(Start);
  }
  int Raised = 0;
  // Pump may throw from the log callback; the loop catches that and pumps again until no download
  // is pending, for at most 100 rounds.
  for (int I = 0; I < 100 && Client->Pending() > 0; ++I) {
    try {
      Client->Pump(std::chrono::milliseconds(100));
    } catch (const EOrvoError& E) {
      EXPECT_NE(std::string(E.what()).find("the log is gone: Part "), std::string::npos) << E.what();
      ++Raised;
    }
  }
  EXPECT_GE(Raised, 1);
  EXPECT_EQ(Client->Pending(), 0);
  // Even though logging threw, both parts end as psError.
  EXPECT_EQ(Client->PartState("Data\\Hat", 1), psError);
  EXPECT_EQ(Client->PartState("Data\\Hat", 2), psError);
}

TEST_F(TMicroClientTest, AFileWhoseLocalCopyMatchesThePackageIsNotFetchedAgain) {
  ServeFiles = true;
  auto Client = MakeClient();
  Client->Open();
  Client->FetchFile("Map\\0.map");
  // Names match in any letter case: the second call finds the local copy matching the package and
  // downloads nothing.
  Client->FetchFile("map\\0.MAP");
  EXPECT_EQ(Client->Stats().FilesFetched, 1);
  EXPECT_NE(Logged.find("Up to date: map\\0.MAP"), std::string::npos) << Logged;
  // Other content and an empty file both differ from the package digest and are fetched again,
  // which brings FilesFetched to 3.
  for (const std::string Local : {"changed", ""}) {  // another file, and an empty one
    PutFile(T / "client/Map/0.map", Local);
    Client->FetchFile("Map\\0.map");
    EXPECT_EQ(GetFile(T / "client/Map/0.map"), GetFile(T / "src/Map/0.map"));
  }
  EXPECT_EQ(Client->Stats().FilesFetched, 3);
}

}  // namespace
