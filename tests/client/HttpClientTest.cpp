/*
 * Tests the HTTP client against a local nginx, a closed port, a server that never answers and a
 * scripted keep-alive server. In HttpGet the second argument caps the body size in bytes and the
 * third is the timeout in seconds. An optional atomic flag passed as the fourth argument cancels a
 * pending wait. UrlPath turns backslashes into slashes and percent-escapes spaces, '#' and UTF-8
 * bytes. JoinUrl places that path before the web root's query. A THttpSession reuses one
 * connection for successive requests and opens a new one after a broken answer.
 */
#include "client/HttpClient.h"
#include "tests/NginxServer.h"
#include "tests/client/HangingServer.h"
#include "tests/client/ScriptedServer.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(HttpClient, FetchesFilesAndReportsFailures) {
  // Skips the test where nginx is not available, since the first half needs a real server.
  MICRORES_SKIP_WITHOUT_NGINX();
  TTempDir T;
  // 300000 bytes is under the 1 << 20 cap and over the 1000-byte cap used below, so the same file
  // is fetched whole once and refused once.
  std::string Big(300000, 'x');
  PutFile(T / "www/Data/hat/hat.wzl0", Big);
  PutFile(T / "www/a b.txt", "spaced");
  {
    TNginxServer Server(T.Dir() + "www");
    const THttpResponse Part = HttpGet(Server.Url() + UrlPath("Data\\hat\\hat.wzl0"), 1 << 20);
    EXPECT_TRUE(Part.Ok()) << Part.Error;
    EXPECT_EQ(Part.Body, Big);
    EXPECT_EQ(HttpGet(Server.Url() + UrlPath("a b.txt"), 100).Body, "spaced");

    const THttpResponse Missing = HttpGet(Server.Url() + "nothing", 1 << 20);
    EXPECT_EQ(Missing.Status, 404);
    EXPECT_FALSE(Missing.Ok());

    // A body larger than MaxBytes fails the response and leaves Body empty rather than truncated.
    const THttpResponse TooBig = HttpGet(Server.Url() + UrlPath("Data/hat/hat.wzl0"), 1000);
    EXPECT_FALSE(TooBig.Ok());
    EXPECT_TRUE(TooBig.Body.empty());
  }
  // Nothing listens on this port, so the connection is refused; the 5 s timeout still bounds the
  // attempt.
  const TClosedPort Closed;
  const THttpResponse Refused = HttpGet("http://127.0.0.1:" + std::to_string(Closed.Port()) + "/x", 100, 5);
  EXPECT_FALSE(Refused.Ok());
  EXPECT_FALSE(Refused.Error.empty());
}

TEST(HttpClient, UrlPathEscapesNamesAndTurnsBackslashes) {
  EXPECT_EQ(UrlPath("Data\\Items.old\\Items.old.wzl10"), "Data/Items.old/Items.old.wzl10");
  EXPECT_EQ(UrlPath("Wav/a b#1.wav"), "Wav/a%20b%231.wav");
  // The character is three UTF-8 bytes, and each is escaped as %XX.
  EXPECT_EQ(UrlPath("图"), "%E5%9B%BE");
}

TEST(HttpClient, JoinUrlPutsThePathBeforeTheWebRootsQuery) {
  struct TCase {
    const char* Base;
    const char* Joined;  // with Data/a.wzl0
  };
  const TCase Cases[] = {
      {"http://host/mini/", "http://host/mini/Data/a.wzl0"},
      {"http://host/mini", "http://host/mini/Data/a.wzl0"},
      {"http://host/mini/?token=abc", "http://host/mini/Data/a.wzl0?token=abc"},
      {"http://host/mini?token=abc&e=1", "http://host/mini/Data/a.wzl0?token=abc&e=1"},
      {"http://host/mini/?token=abc#top", "http://host/mini/Data/a.wzl0?token=abc"},
      {"http://host/mini/#top", "http://host/mini/Data/a.wzl0"},
      {"HTTPS://Host/Mini/", "https://Host/Mini/Data/a.wzl0"},
  };
  // Each base gets Data/a.wzl0 after its path, with a slash added when the path lacks one. Any
  // query follows the new path, a fragment is dropped, and the scheme is lowercased while host and
  // path keep their case.
  for (const TCase& Case : Cases) EXPECT_EQ(JoinUrl(Case.Base, UrlPath("Data\\a.wzl0")), Case.Joined) << Case.Base;
  EXPECT_TRUE(IsHttpUrl("HTTP://host/"));
  EXPECT_TRUE(IsHttpUrl("hTtPs://host/"));
  EXPECT_FALSE(IsHttpUrl("ftp://host/"));
  // A single slash after the scheme is not taken as an HTTP URL.
  EXPECT_FALSE(IsHttpUrl("http:/host/"));
}

TEST(HttpClient, ASilentServerEndsAtTheTimeoutOrWhenCancelled) {
  THangingServer Server;
  const auto Start = std::chrono::steady_clock::now();
  // With no package given, the hanging server answers nothing, so only the 1 s timeout ends this
  // call.
  const THttpResponse Late = HttpGet(Server.Url() + "x", 100, 1);
  EXPECT_FALSE(Late.Ok());
  EXPECT_NE(Late.Error.find("no answer within 1 s"), std::string::npos) << Late.Error;

  std::atomic<bool> Cancel{false};
  // The flag is set after 300 ms; without it the 60 s timeout would keep the second call waiting.
  std::thread Canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Cancel = true;
  });
  const THttpResponse Cancelled = HttpGet(Server.Url() + "x", 100, 60, &Cancel);
  Canceller.join();
  EXPECT_FALSE(Cancelled.Ok());
  EXPECT_FALSE(Cancelled.Error.empty());
  // Both end long before curl's own limits (and the 60 s given).
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(10));
}

TEST(HttpClient, ASessionKeepsItsConnectionAndMakesANewOneAfterACut) {
  TScriptedServer Server([](const TScriptedRequest& R) {
    TScriptedAnswer Answer;
    Answer.Body = std::string(20000, 'x') + R.Path;
    // eCutHalfway drops the connection in the middle of the body, which the client must report as
    // a failed, transient answer.
    if (R.Path == "/cut") Answer.End = TScriptedAnswer::eCutHalfway;
    return Answer;
  });
  THttpSession Session;
  THttpOptions Options;
  for (const char* Path : {"a", "b", "c"})
    EXPECT_EQ(Session.Get(Server.Url() + Path, Options).Body.substr(20000), std::string("/") + Path);
  // Three gets in a row over keep-alive give one connection on the client side and one accept on
  // the server side.
  EXPECT_EQ(Session.Connections(), 1);
  EXPECT_EQ(Server.Accepted(), 1);
  const THttpResponse Cut = Session.Get(Server.Url() + "cut", Options);
  EXPECT_FALSE(Cut.Ok());
  EXPECT_TRUE(Cut.Transient) << Cut.Error;
  EXPECT_TRUE(Cut.Body.empty());
  EXPECT_TRUE(Session.Get(Server.Url() + "d", Options).Ok());
  // The cut connection is not reused, so the next get leads to a second accept.
  EXPECT_EQ(Server.Accepted(), 2);
}
