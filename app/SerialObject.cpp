/*
 * Turns an object's published properties into the XML text of its settings file and back, with
 * pugixml doing the parsing. ToXML writes string properties as escaped element text and encodes
 * each non-empty list through EncodeDefinedProperties, which builds a byte record of typed value
 * entries and Base64-encodes it twice. FromXML finds each property's element by a caseless name
 * match and reverses this through DecodeDefinedProperties and TRecordReader. The file and stream
 * methods only move that text; a missing file is first written from the current values and then
 * read back.
 */
#include "app/SerialObject.h"

#include "support/Base64.h"
#include "support/EOrvoError.h"
#include "support/Platform.h"
#include "support/Streams.h"
#include "support/TextUtil.h"

#include <pugixml.hpp>

#include <cstring>

namespace {

const char* const ListClassName = "TStringList";
const std::size_t RunLength = 76;

// Decodes Base64, skipping white space and line ends; raises on damage.
std::string DecodeOrRaise(std::string_view Text) {
  std::optional<std::string> Bytes = Base64Decode(Text);
  if (!Bytes) throw EOrvoError("Config.xml: damaged FileList data");
  return *Bytes;
}

// Little-endian, lowest byte first, which is the order TRecordReader::Int32 reads back.
void PutInt32(std::string& Out, uint32_t V) {
  for (int I = 0; I < 4; ++I) Out += static_cast<char>((V >> (8 * I)) & 0xFF);
}

// One value record of the "Strings" property.
void PutValue(std::string& Out, const std::string& Utf8) {
  const std::u16string Wide = Utf8ToUtf16(Utf8);
  const std::size_t N = Wide.size(), U = Utf8.size();
  // The UTF-8 form is written when it is shorter than the UTF-16 form (2 bytes per unit);
  // otherwise the UTF-16 form is written under kind 0x12 with its unit count. "abc" (U 3, N 3)
  // gives 06 03 "abc", and "aé" (U 3, N 2) gives 14 with a 4-byte length 3. "é" (U 2, N 1) and the
  // empty text (0 < 0 fails) both take the UTF-16 form.
  if (U < 2 * N) {
    bool Ascii = true;
    for (char C : Utf8) Ascii &= static_cast<unsigned char>(C) < 0x80;
    // ASCII text of up to 255 bytes fits kind 0x06 with a one-byte length. Longer ASCII takes 0x0C
    // and other UTF-8 takes 0x14, both with a 32-bit length.
    if (Ascii && U <= 255) {
      Out += '\x06';
      Out += static_cast<char>(U);
    } else {
      Out += Ascii ? '\x0C' : '\x14';
      PutInt32(Out, static_cast<uint32_t>(U));
    }
    Out += Utf8;
  } else {
    Out += '\x12';
    PutInt32(Out, static_cast<uint32_t>(N));
    Out += Utf8ToUtf16LEBytes(Utf8);
  }
}

class TRecordReader {
public:
  explicit TRecordReader(std::string_view Bytes) : FBytes(Bytes) {}
  std::string_view Take(std::size_t N) {
    // Written as a subtraction so a huge N from a damaged length cannot wrap past the end. FPos
    // never exceeds the size, so the difference cannot underflow.
    if (N > FBytes.size() - FPos) throw EOrvoError("Config.xml: damaged FileList data");
    const std::string_view Part = FBytes.substr(FPos, N);
    FPos += N;
    return Part;
  }
  uint8_t Byte() { return static_cast<uint8_t>(Take(1)[0]); }
  uint32_t Int32() {
    const std::string_view P = Take(4);
    uint32_t V = 0;
    for (int I = 3; I >= 0; --I) V = (V << 8) | static_cast<uint8_t>(P[static_cast<std::size_t>(I)]);
    return V;
  }

private:
  std::string_view FBytes;
  std::size_t FPos = 0;
};

std::string Escape(const std::string& Value) {
  std::string Out;
  for (char C : Value) {
    switch (C) {
      case '&': Out += "&amp;"; break;
      case '<': Out += "&lt;"; break;
      case '>': Out += "&gt;"; break;
      case '"': Out += "&quot;"; break;
      case '\'': Out += "&apos;"; break;
      // The reader turns a bare carriage return into a line feed; as a reference it stays what it was.
      case '\r': Out += "&#13;"; break;
      default: Out += C;
    }
  }
  return Out;
}

// Strips bytes below 33 (space and control characters) from both ends, which also removes the line
// end and tabs that ToXML puts after a list's class-name text.
std::string TrimControl(const char* Text) {
  std::string_view V(Text);
  while (!V.empty() && static_cast<unsigned char>(V.front()) < 33) V.remove_prefix(1);
  while (!V.empty() && static_cast<unsigned char>(V.back()) < 33) V.remove_suffix(1);
  return std::string(V);
}

pugi::xml_node ChildCaseless(pugi::xml_node Parent, const std::string& Name) {
  for (pugi::xml_node Child : Parent.children())
    if (Child.type() == pugi::node_element && SameText(Child.name(), Name)) return Child;
  return {};
}

}  // namespace

std::string EncodeDefinedProperties(const std::vector<std::string>& Items) {
  // The record is a name-length byte 7, the name, a byte 0x01, one PutValue entry per item, and a
  // zero byte that ends the list.
  std::string Record = "\x07Strings\x01";
  for (const std::string& Item : Items) PutValue(Record, Item);
  Record += '\0';
  const std::string Plain = Base64Encode(Record);
  std::string Inner;
  for (std::size_t Pos = 0; Pos < Plain.size(); Pos += RunLength) {
    const std::string Run = Plain.substr(Pos, RunLength);
    Inner += Run;
    // A line end follows a full run of complete groups, never a final group padded with "=".
    if (Run.size() == RunLength && Run.back() != '=') Inner += "\r\n";
  }
  return Base64Encode(Inner);
}

std::vector<std::string> DecodeDefinedProperties(const std::string& Text) {
  // The outer decode yields the inner text with the CRLF line ends that EncodeDefinedProperties
  // put in, which DecodeOrRaise skips.
  const std::string Record = DecodeOrRaise(DecodeOrRaise(Text));
  TRecordReader Reader(Record);
  const uint8_t NameLength = Reader.Byte();
  if (Reader.Take(NameLength) != "Strings" || Reader.Byte() != 0x01)
    throw EOrvoError("Config.xml: damaged FileList data");
  std::vector<std::string> Items;
  for (;;) {
    const uint8_t Kind = Reader.Byte();
    if (Kind == 0x00) break;
    switch (Kind) {
      case 0x06: Items.emplace_back(Reader.Take(Reader.Byte())); break;
      case 0x0C:
      case 0x14: Items.emplace_back(Reader.Take(Reader.Int32())); break;
      case 0x12: {
        const uint32_t N = Reader.Int32();
        // Caps the unit count so that doubling it stays within 32-bit range before Take checks it
        // against the bytes left.
        if (N > 0x7FFFFFFFu / 2) throw EOrvoError("Config.xml: damaged FileList data");
        Items.push_back(Utf16LEBytesToUtf8(Reader.Take(2 * static_cast<std::size_t>(N))));
        break;
      }
      default: throw EOrvoError("Config.xml: damaged FileList data");
    }
  }
  return Items;
}

std::string TuSerialObject::ToXML() {
  const std::string Root = ClassName();
  std::string Xml = "<" + Root + ">\r\n";
  for (const TPublishedProperty& P : PublishedProperties()) {
    if (P.Text != nullptr) {
      // An empty string becomes a self-closing element, whose text reads back as empty.
      Xml += P.Text->empty() ? "\t<" + P.Name + "/>\r\n" : "\t<" + P.Name + ">" + Escape(*P.Text) + "</" + P.Name + ">\r\n";
      continue;
    }
    const std::string ListText = std::string("(") + ListClassName + ")";
    if (P.List->empty()) {
      Xml += "\t<" + P.Name + ">" + ListText + "</" + P.Name + ">\r\n";
      continue;
    }
    const std::string Outer = EncodeDefinedProperties(*P.List);
    Xml += "\t<" + P.Name + ">" + ListText + "\r\n\t\t<DefinedProperties>";
    for (std::size_t Pos = 0; Pos < Outer.size(); Pos += RunLength) Xml += "\n\t\t" + Outer.substr(Pos, RunLength);
    Xml += "\n\t\t</DefinedProperties>\r\n\t</" + P.Name + ">\r\n";
  }
  Xml += "</" + Root + ">\r\n";
  return Xml;
}

void TuSerialObject::FromXML(const std::string& Text) {
  pugi::xml_document Doc;
  const pugi::xml_parse_result Parsed = Doc.load_buffer(Text.data(), Text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!Parsed) throw EOrvoError(std::string("Config.xml: ") + Parsed.description());
  const pugi::xml_node Root = Doc.document_element();
  for (const TPublishedProperty& P : PublishedProperties()) {
    const pugi::xml_node Node = ChildCaseless(Root, P.Name);
    if (!Node) continue;
    if (P.Text != nullptr) {
      *P.Text = TrimControl(Node.text().get());
      continue;
    }
    // The text of a list element is its first text node, "(TStringList)" plus the line end and
    // tabs before DefinedProperties. An element with other text leaves the list as it was, and so
    // does one without a DefinedProperties child.
    if (TrimControl(Node.text().get()) != std::string("(") + ListClassName + ")") continue;
    const pugi::xml_node Defined = ChildCaseless(Node, "DefinedProperties");
    if (Defined) *P.List = DecodeDefinedProperties(Defined.text().get());
  }
}

void TuSerialObject::LoadFromXMLFile(const std::string& AXMLFile) {
  // A missing file is first written from the current values, so the read that follows always has a
  // file to parse.
  if (!FileExists(AXMLFile)) SaveToXMLFile(AXMLFile);
  FromXML(ReadWholeFile(AXMLFile));
}

void TuSerialObject::SaveToXMLFile(const std::string& AXMLFile) { WriteFileAtomic(AXMLFile, ToXML()); }

void TuSerialObject::SaveToStream(TStream* AStream) {
  if (AStream != nullptr) AStream->WriteBuffer(ToXML());
}

void TuSerialObject::LoadFromStream(TStream* AStream) {
  if (AStream == nullptr) return;
  std::string Text(static_cast<std::size_t>(AStream->Size() - AStream->Position()), '\0');
  AStream->ReadBuffer(Text.data(), static_cast<int64_t>(Text.size()));
  FromXML(Text);
}
