// The micro-client with its own HTTP sessions against servers that behave as
// CDNs and real networks do: redirects, tokens, cut, stalled and failing
// transfers, compression nobody asked for, and https with a private
// certificate.
#include "tests/client/MicroClientFixture.h"
#include "tests/client/ScriptedServer.h"
#include "tests/client/SelfSignedCertificate.h"

#include <optional>

namespace {

class TServerBehaviourTest : public TMicroClientTest {
protected:
  struct TRun {
    std::string Error;  // empty when the run completed
    std::chrono::steady_clock::duration Took{};
    TMicroClientStats Stats;
  };

  // The target folder's file at Path (/Data/Hat/Hat.wzl0), or a 404.
  TScriptedAnswer Serve(const std::string& Path) const {
    TScriptedAnswer Answer;
    const std::string File = T / ("target" + Path);
    if (Path.find("..") == std::string::npos && fs::is_regular_file(File))
      Answer.Body = GetFile(File);
    else
      Answer.Status = 404;
    return Answer;
  }
  static TScriptedAnswer Redirect(int Status, const std::string& Location) {
    TScriptedAnswer Answer;
    Answer.Status = Status;
    Answer.Headers = "Location: " + Location + "\r\n";
    return Answer;
  }

  // A start of a client of WebRoot in an empty folder, as a player's: the
  // package, then Map\0.map and every image of Data\Hat side by side. Every
  // image and the file must arrive as the sources hold them, or the run
  // ends with an error.
  TRun Start(const std::string& WebRoot, TMicroClientSettings Settings = {}) {
    Restart(true);
    Settings.WebRoot = WebRoot;
    Settings.StallSeconds = 1;
    Settings.TimeoutSeconds = 20;
    TRun Run;
    const auto Begin = std::chrono::steady_clock::now();
    {
      TMicroClient Client(Settings);
      Client.SetDeadline(Begin + std::chrono::seconds(Settings.TimeoutSeconds));
      Client.SetOnLog([this](const std::string& Line) { Logged += Line + "\n"; });
      try {
        Client.Open();
        Client.QueueFiles({"Map\\0.map"});
        ExpectImagesAsSource(Client, "Data\\Hat", T / "src/Data/Hat.wzl");
        Client.WaitForFiles();
        EXPECT_EQ(GetFile(T / "client/Map/0.map"), GetFile(T / "src/Map/0.map"));
        EXPECT_EQ(Client.Stats().PartsFailed, 0) << Logged;
      } catch (const EOrvoError& E) {
        Run.Error = E.what();
      }
      Run.Stats = Client.Stats();
    }
    Run.Took = std::chrono::steady_clock::now() - Begin;
    return Run;
  }
};

TEST_F(TServerBehaviourTest, RedirectsTokensCutsStallsAndCompressionStillBringEveryImage) {
  using TScript = TScriptedServer::TScript;
  struct TCase {
    const char* Name;
    std::string Root;  // the web root after http://127.0.0.1:<port>/
    TScript Script;
    const char* Fails = nullptr;  // in the error of a run that must fail; null: the run completes
    bool CapitalScheme = false;
  };
  const auto Moved = [this](int Status) -> TScript {
    return [this, Status](const TScriptedRequest& R) {
      return R.Path.starts_with("/moved/") ? Serve(R.Path.substr(6)) : Redirect(Status, "/moved" + R.Path);
    };
  };
  // The first request of each path matching What ends as End halfway through its body.
  const auto OnceBroken = [this](std::string What, TScriptedAnswer::TEnd End) -> TScript {
    return [this, What, End](const TScriptedRequest& R) {
      TScriptedAnswer Answer = Serve(R.Path);
      if (R.Count == 1 && R.Path.find(What) != std::string::npos) Answer.End = End;
      return Answer;
    };
  };
  const auto Encoded = [this](std::string Encoding) -> TScript {
    return [this, Encoding](const TScriptedRequest& R) {
      TScriptedAnswer Answer = Serve(R.Path);
      Answer.Body = GzipBytes(Answer.Body);
      Answer.Headers = "Content-Encoding: " + Encoding + "\r\n";
      return Answer;
    };
  };
  const TCase Cases[] = {
      {"301", "", Moved(301)},
      {"302", "", Moved(302)},
      {"307", "", Moved(307)},
      {"redirect loop", "", [](const TScriptedRequest& R) { return Redirect(302, R.Path); }, "redirects"},
      {"token the server requires", "mini/?token=abc",
       [this](const TScriptedRequest& R) {
         if (R.Query != "token=abc" || !R.Path.starts_with("/mini/")) return StatusOnly(403);
         return Serve(R.Path.substr(5));
       }},
      {"every part stalls once after half its body", "", OnceBroken(".wzl", TScriptedAnswer::eStallHalfway)},
      {"the package is cut once", "", OnceBroken("MiniVer", TScriptedAnswer::eCutHalfway)},
      {"the .z file is cut once", "", OnceBroken(".z", TScriptedAnswer::eCutHalfway)},
      {"every part is cut once", "", OnceBroken(".wzl", TScriptedAnswer::eCutHalfway)},
      {"503 once for every file",
       "",
       [this](const TScriptedRequest& R) { return R.Count == 1 ? StatusOnly(503) : Serve(R.Path); }},
      {"gzip nobody asked for", "", Encoded("gzip")},
      {"an encoding nobody knows", "", Encoded("x-orvo"), "Content-Encoding"},
      {"capital scheme", "", [this](const TScriptedRequest& R) { return Serve(R.Path); }, nullptr, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TScriptedServer Server(Case.Script);
    std::string Root = Server.Url() + Case.Root;
    if (Case.CapitalScheme) Root.replace(0, 4, "HTTP");
    const TRun Run = Start(Root);
    if (Case.Fails == nullptr) {
      EXPECT_EQ(Run.Error, "") << Logged;
      // One connection per download thread and the caller's (a cut or stalled one is replaced).
      if (std::string(Case.Name).find("once") == std::string::npos) {
        EXPECT_LE(Server.Accepted(), 3) << Logged;
      }
    } else {
      EXPECT_NE(Run.Error.find(Case.Fails), std::string::npos) << Run.Error;
      EXPECT_NE(Run.Error.find(Server.Url() + Case.Root + "MiniVer.OrvoVer"), std::string::npos) << Run.Error;
      EXPECT_FALSE(fs::exists(T / "client/MiniVer.OrvoVer"));
    }
    // A stalled or cut transfer is made again at once, well inside the run.
    EXPECT_LT(Run.Took, std::chrono::seconds(10));
  }
}

TEST_F(TServerBehaviourTest, HttpsWithAPrivateCertificateIsTrustedOnlyWhenToldSo) {
  MICRORES_SKIP_WITHOUT_NGINX();
  fs::create_directories(T / "tls");
  const TSelfSignedCertificate Certificate(T / "tls");
  // Plain http, for redirects from and to it.
  TScriptedServer Plain([this](const TScriptedRequest& R) {
    return R.Path.starts_with("/down/") ? Serve(R.Path.substr(5)) : StatusOnly(404);
  });
  const TNginxServer Secure(T / "target", Certificate.CertFile, Certificate.KeyFile,
                            "    location /down/ { return 301 " + Plain.Url().substr(0, Plain.Url().size() - 1) +
                                "$request_uri; }\n    location /up/ { rewrite ^/up(/.*)$ $1 last; }\n");
  TScriptedServer Upgrading([&](const TScriptedRequest& R) { return Redirect(301, Secure.Url() + "up" + R.Path); });

  struct TCase {
    const char* Name;
    std::string Root;
    std::string CaCert;
    const char* Environment = nullptr;  // CURL_CA_BUNDLE
    const char* Fails = nullptr;
    int Connections = 3;  // at most: one per download thread and the caller's, per server
  };
  const TCase Cases[] = {
      {"untrusted", Secure.Url(), "", nullptr, "certificate"},
      {"--cacert", Secure.Url(), Certificate.CertFile},
      {"CURL_CA_BUNDLE", Secure.Url(), "", Certificate.CertFile.c_str()},
      {"http redirected to https", Upgrading.Url(), Certificate.CertFile, nullptr, nullptr, 6},
      {"https redirected to http", Secure.Url() + "down/", Certificate.CertFile, nullptr, "https to http"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TMicroClientSettings Settings;
    Settings.CaCert = Case.CaCert;
    const TRun Run = [&] {
      const TEnvSetting Bundle("CURL_CA_BUNDLE",
                               Case.Environment ? std::optional<std::string>(Case.Environment) : std::nullopt);
      return Start(Case.Root, Settings);
    }();
    if (Case.Fails == nullptr) {
      EXPECT_EQ(Run.Error, "") << Logged;
      EXPECT_LE(Run.Stats.Connections, Case.Connections);
    } else {
      EXPECT_NE(Run.Error.find(Case.Fails), std::string::npos) << Run.Error;
      EXPECT_NE(Run.Error.find(Case.Root + "MiniVer.OrvoVer"), std::string::npos) << Run.Error;
    }
  }
}

TEST_F(TServerBehaviourTest, ErrorPagesAreNotCountedAsDownloaded) {
  TScriptedServer Server([this](const TScriptedRequest& R) {
    if (R.Path.find(".wzl") == std::string::npos) return Serve(R.Path);
    TScriptedAnswer Missing = StatusOnly(404);
    Missing.Body = "<html>" + std::string(5000, ' ') + "</html>";
    return Missing;
  });
  Restart(true);
  TMicroClientSettings Settings;
  Settings.WebRoot = Server.Url();
  TMicroClient Client(Settings);
  Client.SetOnLog([this](const std::string& Line) { Logged += Line + "\n"; });
  Client.Open();
  EXPECT_EQ(Client.Library("Data\\Hat")->GetImageSurface(0), nullptr);
  Drain(Client);
  EXPECT_NE(Logged.find("HTTP status 404"), std::string::npos) << Logged;
  EXPECT_EQ(Client.Stats().BytesDownloaded, static_cast<int64_t>(fs::file_size(T / "target/MiniVer.OrvoVer")));
}

TEST_F(TServerBehaviourTest, RetriesEndAtTheDeadline) {
  std::atomic<int> Asked{0};
  TScriptedServer Server([&](const TScriptedRequest&) {
    ++Asked;
    return StatusOnly(503);
  });
  TMicroClientSettings Settings;
  Settings.WebRoot = Server.Url();
  TMicroClient Client(Settings);
  const auto Begin = std::chrono::steady_clock::now();
  Client.SetDeadline(Begin + std::chrono::milliseconds(600));
  try {
    Client.Open();
    ADD_FAILURE() << "a package that never comes opened";
  } catch (const EOrvoError& E) {
    EXPECT_NE(std::string(E.what()).find("HTTP status 503"), std::string::npos) << E.what();
  }
  // Attempts after 0.25 s and 0.75 s would be made without the deadline, and one more after 1.75 s.
  EXPECT_EQ(Asked, 2);
  EXPECT_LT(std::chrono::steady_clock::now() - Begin, std::chrono::milliseconds(700));
}

}  // namespace
