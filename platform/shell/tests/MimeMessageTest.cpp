/*
 * Builds messages with MimeMessage and judges them twice: on the raw wire text, where FirstBadLine
 * checks line endings and length, and through an independent parser, whose reading must match what
 * was put in. Parse hands the text to that parser as a file in a temporary folder, and WireOfBody
 * serves the tests that vary only the body. Attachment content comes mostly from Bytes, a
 * repeatable pattern, so the expected bytes are computed again and not stored. Header names and
 * the content type drawn from a file name are checked directly, without a parse.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/shell/MimeMessage.h"
#include "tests/support/MailServer.h"

namespace {

using namespace shell;
using mailtest::ParsedMail;
using mailtest::TempDir;

// What Python's email package makes of the message.
ParsedMail Parse(const std::string& wire) {
  // Stays in scope until the parse is done: the parser is given only a path into this folder.
  TempDir dir;
  mailtest::WriteFile(dir / "m.eml", wire);
  return mailtest::ParseMail(dir / "m.eml");
}

// The wire rules: CR LF after every line, no bare CR or LF, no line longer
// than 76 characters. Returns the first offending line.
std::string FirstBadLine(const std::string& wire) {
  size_t start = 0;
  while (start < wire.size()) {
    // Cutting at whole CR LF pairs leaves a stray CR or LF inside the line, where the check below
    // finds it: "a\nb\r\n" gives the line "a\nb".
    const size_t crlf = wire.find("\r\n", start);
    if (crlf == std::string::npos) return "unterminated: " + wire.substr(start, 80);
    const std::string line = wire.substr(start, crlf - start);
    // The size counts bytes, so 76 passes and 77 fails. An empty line can break neither rule, so
    // an empty return means that no line did.
    if (line.find_first_of("\r\n") != std::string::npos || line.size() > 76) return line;
    start = crlf + 2;
  }
  return {};
}

// A message of one subject and this body, as it goes on the wire.
std::string WireOfBody(const std::string& body) {
  MimeMessage m;
  m.AddTextHeader("Subject", "s");
  m.SetBody(body);
  return m.Build();
}

// The same n and seed give the same bytes again. As 131 is odd, each run of 256 holds every byte
// value once, and i >> 8 shifts the pattern from one run to the next: with seed 1, byte 0 is 17
// and byte 256 is 18. A block lost or moved would therefore show.
std::string Bytes(size_t n, unsigned seed) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
  return s;
}

TEST(MimeMessage, LongAndForeignTextSurvivesWithinTheLineLimit) {
  const std::string longForeign =
      "Alarm: Bewegung im Flur erkannt – 检测到运动 – движение обнаружено – ¡movimiento detectado en la "
      "entrada principal del edificio!";
  // 127 characters without a blank: no fold at a blank can bring this word under 76, yet it must
  // come back in one piece.
  const std::string longWord = "Camera-" + std::string(120, 'x') + " end";
  const std::string attachmentName = "Überwachungsbild vom 10. Dezember – Kamera Eingang Nord (Außen) 检测.jpg";
  // Mixes lone CR, CR LF and LF, which must all be read as line breaks. The line of a single dot
  // would end the message in SMTP if sent bare, and some mailbox formats take a line starting with
  // "From " for a new message.
  const std::string body = "Erste Zeile\rZweite Zeile mit Umlauten äöüß\r\n" + std::string(300, 'y') +
                           "\nVierte = Zeile mit Leerzeichen am Ende   \n.\nFrom here on\n\ttab";

  MimeMessage m;
  // The comma inside the quoted name must not split that address in two.
  m.AddAddressHeader("To",
                     "Jürgen Müller <juergen@example.org>, \"Doe, Jane\" <jane@example.org>, plain@example.org, "
                     "a-very-long-local-part-for-testing@subdomain.example.org, last@example.org");
  m.AddTextHeader("Subject", longForeign);
  m.AddTextHeader("X-Note", longWord);
  m.SetBody(body);
  m.AddAttachment({attachmentName, "", Bytes(100000, 1)});

  const std::string wire = m.Build();
  EXPECT_EQ(FirstBadLine(wire), "");
  const ParsedMail mail = Parse(wire);
  EXPECT_EQ(mail.defects, 0);
  EXPECT_EQ(mail.Header("Subject"), std::vector<std::string>{longForeign});
  EXPECT_EQ(mail.Header("X-Note"), std::vector<std::string>{longWord});
  EXPECT_EQ(mail.Header("To"),
            std::vector<std::string>{"Jürgen Müller <juergen@example.org>, \"Doe, Jane\" <jane@example.org>, "
                                     "plain@example.org, a-very-long-local-part-for-testing@subdomain.example.org, "
                                     "last@example.org"});
  // No line break is added after "tab", unlike in a message of text alone: before a multipart
  // boundary, the last line break belongs to the boundary.
  EXPECT_EQ(mail.body, "Erste Zeile\nZweite Zeile mit Umlauten äöüß\n" + std::string(300, 'y') +
                           "\nVierte = Zeile mit Leerzeichen am Ende   \n.\nFrom here on\n\ttab");
  ASSERT_EQ(mail.attachments.size(), 1u);
  EXPECT_EQ(mail.attachments[0].fileName, attachmentName);
  EXPECT_EQ(mail.attachments[0].contentType, "image/jpeg");
  EXPECT_EQ(mail.attachments[0].bytes, Bytes(100000, 1));
}

// Written as it is, a line break in a value would end its header and make the rest a header of its
// own. Each case tries this with another form of break, in address and text headers alike.
TEST(MimeMessage, LineBreaksInHeaderValuesCannotAddHeaders) {
  struct Case {
    const char* name;
    std::string value;
  };
  const Case cases[] = {
      {"CR LF", "hello\r\nBcc: evil@example.org"},
      {"LF", "hello\nBcc: evil@example.org"},
      {"CR", "hello\rBcc: evil@example.org"},
      {"blank line then body", "hello\r\n\r\nBcc: evil@example.org"},
      {"folded continuation", "hello\r\n Bcc: evil@example.org"},
      {"non-ASCII", "grüße\r\nBcc: evil@example.org"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MimeMessage m;
    // Puts the break and what follows it behind a valid address, so "grüße" is dropped in the last
    // case. Every value needs a CR or LF: without one, substr would get npos and throw.
    m.AddAddressHeader("To", "to@example.org" + c.value.substr(c.value.find_first_of("\r\n")));
    m.AddAddressHeader("Cc", c.value);
    m.AddTextHeader("Subject", c.value);
    m.SetBody("text");
    const std::string wire = m.Build();
    EXPECT_EQ(wire.find("\nBcc"), std::string::npos);
    const ParsedMail mail = Parse(wire);
    EXPECT_TRUE(mail.Header("Bcc").empty());
    EXPECT_EQ(mail.Header("Subject").size(), 1u);
    EXPECT_EQ(mail.Header("To").size(), 1u);
    // Also shows that the blank line in one of the values did not end the headers early, which
    // would have put header text into the body.
    EXPECT_EQ(mail.body, "text\n");
  }
}

// Line breaks of any form are read as LF. A text without a final break gains one, but an empty
// body stays empty.
TEST(MimeMessage, BodyTextRoundTrips) {
  struct Case {
    const char* name;
    std::string text;
    std::string read;  // what a reader gets back (with a final line break)
  };
  // Lengths 76 and 77 lie on both sides of the line limit. In quoted-printable, "é€" becomes
  // =C3=A9=E2=82=AC, 15 characters after the 74 letters, so a soft break must fall near or among
  // them without cutting an =XX in two.
  const Case cases[] = {
      {"empty", "", ""},
      {"short ASCII", "Motion at 12:00", "Motion at 12:00\n"},
      {"lone CR line breaks", "one\rtwo\r", "one\ntwo\n"},
      {"trailing blanks and tabs", "a  \nb\t\n", "a  \nb\t\n"},
      {"equals signs and a dot line", "x=1\n.\n=\n", "x=1\n.\n=\n"},
      {"a line of exactly 76", std::string(76, 'q'), std::string(76, 'q') + "\n"},
      {"a long line", std::string(77, 'r') + "\n" + std::string(500, 's'),
       std::string(77, 'r') + "\n" + std::string(500, 's') + "\n"},
      {"non-ASCII at the soft-break edge", std::string(74, 'a') + "é€" + std::string(80, 'b'),
       std::string(74, 'a') + "é€" + std::string(80, 'b') + "\n"},
      {"control characters", std::string("bell\x07 nul-free\x1b[0m"), std::string("bell\x07 nul-free\x1b[0m\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wire = WireOfBody(c.text);
    EXPECT_EQ(FirstBadLine(wire), "");
    const ParsedMail mail = Parse(wire);
    EXPECT_EQ(mail.body, c.read);
    EXPECT_EQ(mail.defects, 0);
  }
}

// Relays may strip blanks and tabs at a line's end: the body's own go
// encoded (=20, =09), so a message read after such a relay is the message
// sent, ASCII or not, at a hard line end or at a soft break's edge.
TEST(MimeMessage, BlanksAndTabsAtLineEndsSurviveARelayThatStripsThem) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> encodedEnds;  // the body's lines ending so on the wire
  };
  // Only the last blank or tab of a line needs encoding, as it shields those before it: "b \t "
  // ends in "b \t=20". With 75 letters and a blank, 75 + 3 = 78 passes the limit, so a soft break
  // comes first; the case asks only for a line ending in "=20", wherever the break falls.
  const Case cases[] = {
      {"a blank", "Motion at 12:00 \nnext", {"12:00=20"}},
      {"a tab", "cam 1\t\ncam 2", {"cam 1=09"}},
      {"blanks and a tab on the last line", "a\nb \t ", {"b \t=20"}},
      {"non-ASCII before a blank", "Bewegung erkannt \u00fcber  \n\u00e9t\u00e9\t", {"ber =20", "t=C3=A9=09"}},
      {"a blank at the line limit", std::string(75, 'x') + " \nend", {"=20"}},
      {"blank lines of white space", " \n\t\n", {"=20", "=09"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wire = WireOfBody(c.text);
    EXPECT_EQ(FirstBadLine(wire), "");
    // The relay.
    std::string relayed;
    std::vector<std::string> lines;
    for (size_t start = 0, crlf; (crlf = wire.find("\r\n", start)) != std::string::npos; start = crlf + 2) {
      std::string line = wire.substr(start, crlf - start);
      // For an empty line find_last_not_of gives npos, and npos + 1 wraps to 0, equal to the size.
      // A line of blanks alone gives 0 too, but differs from its size and fails.
      EXPECT_EQ(line.find_last_not_of(" \t") + 1, line.size()) << "white space ends the line \"" << line << '"';
      line.erase(line.find_last_not_of(" \t") + 1);
      relayed += line + "\r\n";
      lines.push_back(line);
    }
    // Plain ASCII bodies must declare the encoding as well, or a reader would show "=20" as three
    // characters.
    EXPECT_NE(wire.find("Content-Transfer-Encoding: quoted-printable"), std::string::npos);
    for (const std::string& end : c.encodedEnds)
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(end); }))
          << "no line ends with " << end;
    const ParsedMail mail = Parse(relayed);
    EXPECT_EQ(mail.body, c.text.ends_with('\n') ? c.text : c.text + "\n");
    EXPECT_EQ(mail.defects, 0);
  }
}

TEST(MimeMessage, AttachmentsKeepNamesTypesAndEveryByte) {
  struct File {
    std::string name;
    std::string type;  // expected
    size_t size;
  };
  // Sizes 0 to 3 meet every padding of base64, which turns 57 bytes into 76 characters, one full
  // line, so that byte 58 needs another. Extensions count in any case, and an unknown or absent
  // one gives the general binary type.
  const std::vector<File> files = {
      {"empty.txt", "text/plain", 0},
      {"one.PNG", "image/png", 1},
      {"two.bmp", "image/bmp", 2},
      {"three.avi", "video/x-msvideo", 3},
      {"row.JpEg", "image/jpeg", 57},
      {"row-and-one.wmv", "video/x-ms-wmv", 58},
      {"noext", "application/octet-stream", 1000},
      {"odd.xyz", "application/octet-stream", 4097},
      {"quote\"and\\slash.log", "text/plain", 10},
      {"tab\tname.jpg", "image/jpeg", 5},
  };
  MimeMessage m;
  m.SetBody("see attached\n");
  // The index is the seed, so attachments that swapped contents would be noticed.
  for (size_t i = 0; i < files.size(); ++i) m.AddAttachment({files[i].name, "", Bytes(files[i].size, i)});
  // A type given by the caller is kept, whatever the extension.
  m.AddAttachment({"given.bin", "image/x-custom", "abc"});
  const std::string wire = m.Build();
  EXPECT_EQ(FirstBadLine(wire), "");
  const ParsedMail mail = Parse(wire);
  EXPECT_EQ(mail.defects, 0);
  EXPECT_EQ(mail.body, "see attached\n");
  ASSERT_EQ(mail.attachments.size(), files.size() + 1);
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].name);
    // A control character in a name would be a line break in some reader's
    // header; it arrives as "_".
    std::string name = files[i].name;
    std::replace(name.begin(), name.end(), '\t', '_');
    EXPECT_EQ(mail.attachments[i].fileName, name);
    EXPECT_EQ(mail.attachments[i].contentType, files[i].type);
    EXPECT_EQ(mail.attachments[i].bytes, Bytes(files[i].size, i));
  }
  EXPECT_EQ(mail.attachments.back().contentType, "image/x-custom");
  EXPECT_EQ(mail.attachments.back().bytes, "abc");
}

// The subject has the form of a MIME encoded word. Sent unchanged, it would be decoded by a reader
// and shown as other text.
TEST(MimeMessage, TextThatLooksEncodedStaysLiteral) {
  MimeMessage m;
  m.AddTextHeader("Subject", "=?UTF-8?B?SGFja2Vk?= and more");
  const ParsedMail mail = Parse(m.Build());
  EXPECT_EQ(mail.Header("Subject"), std::vector<std::string>{"=?UTF-8?B?SGFja2Vk?= and more"});
}

TEST(MimeMessage, StandardHeadersOnceAndOnlyWhenMissing) {
  MimeMessage m;
  m.AddTextHeader("Subject", "x");
  ParsedMail mail = Parse(m.Build());
  EXPECT_EQ(mail.Header("Date").size(), 1u);
  EXPECT_EQ(mail.Header("Message-ID").size(), 1u);
  EXPECT_EQ(mail.Header("MIME-Version"), std::vector<std::string>{"1.0"});

  // The lower-case name must still count as the Date header: the second Build may not add its own
  // beside it. The day is given as 1 and expected as 01, so the comparison is with the date in its
  // normal form.
  m.AddTextHeader("date", "Thu, 1 Jan 2026 00:00:00 +0000");
  mail = Parse(m.Build());
  EXPECT_EQ(mail.Header("Date"), std::vector<std::string>{"Thu, 01 Jan 2026 00:00:00 +0000"});
}

TEST(MimeMessage, HeaderNamesMustBeValid) {
  MimeMessage m;
  // Empty, with a blank, a colon, a line break or a letter outside ASCII: both ways of adding a
  // header must refuse such a name by throwing.
  for (const char* bad : {"", "Two Words", "X:Y", "Nl\nX", "Ünïcode"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(m.AddTextHeader(bad, "v"), rtl::EArgumentError);
    EXPECT_THROW(m.AddAddressHeader(bad, "a@example.org"), rtl::EArgumentError);
  }
  // An address list with nothing in it adds no header at all.
  m.AddAddressHeader("Cc", " , ,");
  EXPECT_FALSE(m.HasHeader("cc"));
}

TEST(MimeMessage, ContentTypeByExtension) {
  // Only what follows the last dot of the file's own name counts: a.tar.gz goes by "gz", and the
  // dot in the folder "/a.b" is ignored. A name that is nothing but an extension still has one,
  // while a final dot leaves none.
  const std::pair<const char*, const char*> cases[] = {
      {"/alarm/Pic.JPG", "image/jpeg"},
      {"clip.asf", "video/x-ms-asf"},
      {"a.tar.gz", "application/octet-stream"},
      {"/a.b/noext", "application/octet-stream"},
      {".jpg", "image/jpeg"},
      {"trailing.", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(ContentTypeForFileName(name), type) << name;
}

}  // namespace
