/*
 * Checks how TMiniResBuilderConfig writes and reads its XML file: CR LF line ends, escaped values,
 * and a FileList stored as DefinedProperties text. That text is Base64 of Base64 of a byte record,
 * so the helpers decode it twice to reach the record, and EncodeDefinedProperties is also called
 * directly to inspect the inner and outer layers. Loading a missing file writes the default file,
 * and a damaged file throws EOrvoError without touching the object or the file.
 */
#include "app/BuilderConfig.h"
#include "support/EOrvoError.h"
#include "support/Streams.h"
#include "tests/TestUtil.h"

#include <gtest/gtest.h>

namespace {

// Saves Config and loads the written file into a fresh object, so the result shows only what
// survives the file.
TMiniResBuilderConfig RoundTrip(TMiniResBuilderConfig& Config, const TTempDir& T) {
  Config.SaveToXMLFile(T / "Config.xml");
  TMiniResBuilderConfig Back;
  Back.LoadFromXMLFile(T / "Config.xml");
  return Back;
}

// Plain Base64 decoding, line ends skipped.
std::string Unbase64(const std::string& Text) {
  static const std::string Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string Out;
  int Bits = 0, Acc = 0;
  for (char C : Text) {
    if (C == '\r' || C == '\n') continue;
    // Stopping at the first = drops padding, so a padded final group yields one or two bytes
    // instead of three.
    if (C == '=') break;
    // Each character adds six bits to Acc, which keeps only its low 24 bits; once eight or more
    // bits are pending, the top eight of them become one output byte.
    Acc = ((Acc << 6) | static_cast<int>(Alphabet.find(C))) & 0xFFFFFF;
    Bits += 6;
    if (Bits >= 8) {
      Bits -= 8;
      Out += static_cast<char>((Acc >> Bits) & 0xFF);
    }
  }
  return Out;
}

// The byte record of a list, decoded from its DefinedProperties text.
std::string RecordOf(const std::vector<std::string>& Items) { return Unbase64(Unbase64(EncodeDefinedProperties(Items))); }

}  // namespace

TEST(BuilderConfig, WorkedExampleIsByteExact) {
  TTempDir T;
  TMiniResBuilderConfig Config;
  Config.FileList = {"a"};
  Config.SaveToXMLFile(T / "Config.xml");
  // Every line ends CR LF except the DefinedProperties opening tag and the encoded text line,
  // which end with LF only; empty values become self-closing elements.
  EXPECT_EQ(GetFile(T / "Config.xml"),
            "<TMiniResBuilderConfig>\r\n"
            "\t<ClientPath/>\r\n"
            "\t<TargetPath/>\r\n"
            "\t<FileList>(TStringList)\r\n"
            "\t\t<DefinedProperties>\n"
            "\t\tQjFOMGNtbHVaM01CQmdGaEFBPT0=\n"
            "\t\t</DefinedProperties>\r\n"
            "\t</FileList>\r\n"
            "\t<PassWord/>\r\n"
            "</TMiniResBuilderConfig>\r\n");
  // A list with one one-character entry makes a 13-byte record. The length is passed explicitly
  // because the literal holds a zero byte, where a C-string constructor would stop.
  EXPECT_EQ(RecordOf({"a"}), std::string("\x07Strings\x01\x06\x01\x61\x00", 13));
}

TEST(BuilderConfig, FirstStartWritesSixLinesAndReadsThemBack) {
  TTempDir T;
  TMiniResBuilderConfig Config;
  // No file exists yet, so loading writes the default file and leaves every field empty.
  Config.LoadFromXMLFile(T / "Config.xml");
  EXPECT_EQ(GetFile(T / "Config.xml"),
            "<TMiniResBuilderConfig>\r\n\t<ClientPath/>\r\n\t<TargetPath/>\r\n"
            "\t<FileList>(TStringList)</FileList>\r\n\t<PassWord/>\r\n</TMiniResBuilderConfig>\r\n");
  EXPECT_TRUE(Config.ClientPath.empty() && Config.TargetPath.empty() && Config.PassWord.empty());
  EXPECT_TRUE(Config.FileList.empty());
}

TEST(BuilderConfig, ValueRecordsByKindOfText) {
  struct Case {
    const char* Entry;
    std::string Record;  // the value record alone
  };
  // The cases cover plain ASCII, text with no ASCII, mixed text and the empty string.
  const Case Cases[] = {
      {"Data\\hat.wzl", std::string("\x06\x0C") + "Data\\hat.wzl"},
      {"中文", std::string("\x12\x02\x00\x00\x00\x2D\x4E\x87\x65", 9)},
      {"Data\\中.wzl", std::string("\x14\x0C\x00\x00\x00", 5) + "Data\\中.wzl"},
      {"", std::string("\x12\x00\x00\x00\x00", 5)},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(RecordOf({C.Entry}), std::string("\x07Strings\x01", 9) + C.Record + std::string(1, '\0')) << C.Entry;
  const std::string Long(300, 'x');
  // A 300-character entry checks the record for text longer than any of the short entries above.
  EXPECT_EQ(RecordOf({Long}), std::string("\x07Strings\x01\x0C\x2C\x01\x00\x00", 14) + Long + std::string(1, '\0'));
}

TEST(BuilderConfig, ValuesSurviveARoundTrip) {
  TTempDir T;
  TMiniResBuilderConfig Config;
  Config.ClientPath = "C:\\game & co\\";
  Config.TargetPath = "<out>\"'";
  Config.PassWord = " secret ";
  // Non-ASCII text, an empty entry and an ampersand inside an entry must all come back unchanged.
  Config.FileList = {"中文", "Data\\中.wzl", "", "Map\\a&b.map"};
  const TMiniResBuilderConfig Back = RoundTrip(Config, T);
  const std::string Xml = GetFile(T / "Config.xml");
  // Values are escaped: the ampersand, the angle brackets and both quote marks become entity
  // references.
  EXPECT_NE(Xml.find("<ClientPath>C:\\game &amp; co\\</ClientPath>"), std::string::npos);
  EXPECT_NE(Xml.find("<TargetPath>&lt;out&gt;&quot;&apos;</TargetPath>"), std::string::npos);
  EXPECT_NE(Xml.find("<PassWord> secret </PassWord>"), std::string::npos);
  EXPECT_EQ(Back.ClientPath, Config.ClientPath);
  EXPECT_EQ(Back.TargetPath, Config.TargetPath);
  EXPECT_EQ(Back.PassWord, "secret");  // blanks at both ends are trimmed on reading
  EXPECT_EQ(Back.FileList, Config.FileList);
}

TEST(BuilderConfig, CarriageReturnsInsideValuesSurviveARoundTrip) {
  TTempDir T;
  TMiniResBuilderConfig Config;
  // A lone CR, CR LF and LF inside values must come back unchanged, although XML readers normally
  // turn line ends into LF.
  Config.ClientPath = "a\rb";
  Config.TargetPath = "c\r\nd";
  Config.PassWord = "e\nf";
  const TMiniResBuilderConfig Back = RoundTrip(Config, T);
  EXPECT_EQ(Back.ClientPath, Config.ClientPath);
  EXPECT_EQ(Back.TargetPath, Config.TargetPath);
  EXPECT_EQ(Back.PassWord, Config.PassWord);
}

TEST(BuilderConfig, TwoHundredEntriesKeepTheirOrderAndBreakLines) {
  TTempDir T;
  TMiniResBuilderConfig Config;
  // 200 entries make a record long enough to need more than ten outer lines.
  for (int I = 0; I < 200; ++I) Config.FileList.push_back("Data\\lib" + std::to_string(I) + ".wzl");
  const TMiniResBuilderConfig Back = RoundTrip(Config, T);
  EXPECT_EQ(Back.FileList, Config.FileList);
  const std::string Xml = GetFile(T / "Config.xml");
  // Outer runs of 76 characters, each on an LF-ended line behind two tabs.
  const std::size_t Start = Xml.find("<DefinedProperties>\n") + 20;
  const std::size_t End = Xml.find("\t\t</DefinedProperties>\r\n");
  ASSERT_LT(Start, End);
  std::size_t Lines = 0;
  for (std::size_t Pos = Start; Pos < End;) {
    const std::size_t Eol = Xml.find('\n', Pos);
    const std::string Line = Xml.substr(Pos, Eol - Pos);
    ASSERT_EQ(Line.substr(0, 2), "\t\t");
    EXPECT_LE(Line.size(), 78u);
    // Two tabs plus 76 characters make 78. Only the last line, whose LF is followed directly by
    // the closing tag, may be shorter.
    if (Eol + 1 < End) {
      EXPECT_EQ(Line.size(), 78u);
    }
    Pos = Eol + 1;
    ++Lines;
  }
  EXPECT_GT(Lines, 10u);
}

TEST(BuilderConfig, InnerTextBreaksAfterEveryFullLine) {
  // A record of exactly 57 bytes: the inner text is one full line and CR LF.
  const std::string Entry(45, 'q');
  // A one-character entry gives a 13-byte record, so 12 bytes surround the text. 45 characters
  // therefore make 57 bytes, which is 19 Base64 groups or exactly 76 characters.
  const std::string Inner = Unbase64(EncodeDefinedProperties({Entry}));
  EXPECT_EQ(Inner.size(), 78u);
  EXPECT_EQ(Inner.substr(76), "\r\n");
  // One byte more: the final group ends with "=" and no CR LF follows it.
  const std::string Longer = Unbase64(EncodeDefinedProperties({Entry + "q"}));
  // 58 bytes need 20 groups: the first 76 characters end in CR LF, and one last group of four
  // follows.
  EXPECT_EQ(Longer.substr(76, 2), "\r\n");
  EXPECT_EQ(Longer.back(), '=');
  // Records of 55 and 56 bytes: the 19th group is the final one and ends with "=", so no CR LF follows it.
  for (const std::string& Short : {std::string(43, 'q'), std::string(44, 'q')}) {
    const std::string Padded = Unbase64(EncodeDefinedProperties({Short}));
    EXPECT_EQ(Padded.size(), 76u) << Short.size();
    EXPECT_EQ(Padded.back(), '=') << Short.size();
  }
  TMiniResBuilderConfig Config;
  Config.FileList = {Entry};
  TTempDir T;
  // The 57-byte record, whose inner text ends in CR LF, still reads back.
  EXPECT_EQ(RoundTrip(Config, T).FileList, Config.FileList);
}

TEST(BuilderConfig, ReaderToleratesCaseExtraElementsAndOtherRoots) {
  TTempDir T;
  TMiniResBuilderConfig Source;
  Source.FileList = {"Map\\0.map"};
  const std::string Defined = EncodeDefinedProperties(Source.FileList);
  // The reader must accept lower- and upper-case element names, an unknown root, an extra element,
  // spaces around the type marker and blanks around values; TargetPath is absent from this file.
  PutFile(T / "Config.xml", "<Settings><CLIENTPATH>\t C:\\g\\ \n</CLIENTPATH><Extra>1</Extra>"
                            "<filelist> (TStringList) <definedproperties>\n  " + Defined +
                                "\n</definedproperties></filelist><password>pw</password></Settings>");
  TMiniResBuilderConfig Config;
  // An element missing from the file leaves the field's current value.
  Config.TargetPath = "kept";
  Config.LoadFromXMLFile(T / "Config.xml");
  EXPECT_EQ(Config.ClientPath, "C:\\g\\");
  EXPECT_EQ(Config.TargetPath, "kept");
  EXPECT_EQ(Config.PassWord, "pw");
  EXPECT_EQ(Config.FileList, Source.FileList);

  // A type marker other than (TStringList) makes the reader skip FileList and keep the entries
  // already held.
  PutFile(T / "Config.xml", "<X><FileList>(TList)<DefinedProperties>" + Defined + "</DefinedProperties></FileList></X>");
  Config.FileList = {"mine"};
  Config.LoadFromXMLFile(T / "Config.xml");
  EXPECT_EQ(Config.FileList, std::vector<std::string>{"mine"});
}

TEST(BuilderConfig, DamagedFilesAreErrorsAndChangeNothing) {
  TTempDir T;
  // The damaged inputs are an unclosed element, text that is not XML, DefinedProperties with
  // characters outside Base64, and text of Base64 characters that is no valid record.
  const char* Damaged[] = {"<TMiniResBuilderConfig><ClientPath>x", "not xml at all <",
                           "<R><FileList>(TStringList)<DefinedProperties>!!!!</DefinedProperties></FileList></R>",
                           "<R><FileList>(TStringList)<DefinedProperties>QUFBQQ==</DefinedProperties></FileList></R>"};
  for (const char* Text : Damaged) {
    PutFile(T / "Config.xml", Text);
    TMiniResBuilderConfig Config;
    Config.FileList = {"mine"};
    // Each load throws, keeps the list held before it, and leaves the damaged file as it was
    // instead of rewriting it.
    EXPECT_THROW(Config.LoadFromXMLFile(T / "Config.xml"), EOrvoError) << Text;
    EXPECT_EQ(Config.FileList, std::vector<std::string>{"mine"});
    EXPECT_EQ(GetFile(T / "Config.xml"), Text);
  }
}
