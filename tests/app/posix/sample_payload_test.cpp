/*
 * Checks the payload manifest and the sample payload files it lists, with small structural
 * checkers for PDF, UTF-8 and XML and a libjpeg decoder defined up front. The manifest tests fix
 * the entry count, total byte size, chosen names, export step order and the mapping from resource
 * names to destinations. The SamplePayload fixture runs only in sample builds and compares every
 * file's size with its manifest entry, then checks each file format with libjpeg, FreeType and the
 * checkers. The last test requires the sample makers to hit exact sizes repeatably and to throw
 * for the listed impossible requests.
 */
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "app/manifest.h"
#include "tests/support/temp_dir.h"
#include "tools/payload/sample_payload.h"

namespace zunto::test {
namespace {

namespace fs = std::filesystem;
using kiln::test::ReadFileBytes;

const fs::path kPayloadRoot = ZUNTO_PAYLOAD_ROOT;

// substr(2) drops the leading "./" of a resource name, so "./data/arial.ttf" is read from
// data/arial.ttf under the payload root.
std::string PayloadFile(const std::string& resource) { return ReadFileBytes(kPayloadRoot / resource.substr(2)); }

// Offsets in the cross-reference table point at their objects, and startxref at the table.
::testing::AssertionResult IsOnePagePdf(const std::string& pdf) {
  // rfind at position 0 acts as a starts-with test.
  if (pdf.rfind("%PDF-1.", 0) != 0) return ::testing::AssertionFailure() << "no PDF header";
  // The size guard keeps the compare in range, and the file must end with an LF after %%EOF.
  if (pdf.size() < 6 || pdf.compare(pdf.size() - 6, 6, "%%EOF\n") != 0) return ::testing::AssertionFailure() << "no %%EOF";
  const size_t startxref = pdf.rfind("startxref\n");
  if (startxref == std::string::npos) return ::testing::AssertionFailure() << "no startxref";
  // Adding 10 skips "startxref\n", and stoul parses the decimal offset that follows.
  const size_t xref = std::stoul(pdf.substr(startxref + 10));
  if (pdf.compare(xref, 5, "xref\n") != 0) return ::testing::AssertionFailure() << "startxref misses the table";
  int first = 0, count = 0;
  // The subsection must start at object 0 and hold at least one real object after the free entry
  // 0.
  if (std::sscanf(pdf.c_str() + xref + 5, "%d %d", &first, &count) != 2 || first != 0 || count < 2) {
    return ::testing::AssertionFailure() << "bad xref subsection";
  }
  // Entries start on the line after "0 N", and each entry is 20 bytes long, so entry i begins at
  // entries + 20*i: object 3's offset is the first 10 bytes at entries + 60.
  const size_t entries = pdf.find('\n', xref + 5) + 1;
  for (int i = 1; i < count; ++i) {
    const size_t offset = std::stoul(pdf.substr(entries + 20 * static_cast<size_t>(i), 10));
    const std::string header = std::to_string(i) + " 0 obj";
    if (pdf.compare(offset, header.size(), header) != 0) return ::testing::AssertionFailure() << "object " << i << " misplaced";
  }
  size_t pages = 0;
  // The trailing space makes "/Type /Pages" not match. Searching from at + 1 moves past the
  // current hit.
  for (size_t at = pdf.find("/Type /Page "); at != std::string::npos; at = pdf.find("/Type /Page ", at + 1)) ++pages;
  // Both conditions are needed: exactly one page object and a page tree that says Count 1.
  if (pages != 1 || pdf.find("/Count 1") == std::string::npos) return ::testing::AssertionFailure() << "not one page";
  return ::testing::AssertionSuccess();
}

// Walks the string one sequence at a time, taking the length from the lead byte and requiring each
// continuation byte to have the form 10xxxxxx.
bool IsUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // For example, 0xC3 >> 5 is 6, so "ü" (C3 BC) is a 2-byte sequence. A stray continuation byte
    // or a byte of 0xF8 or above gives 0.
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence cut off by the end of the string also fails.
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    }
    i += n;
  }
  return true;
}

// Tags nest and close, comments and declarations are closed, one root element holds everything.
::testing::AssertionResult IsWellFormedXmlWithBom(const std::string& xml) {
  // The file must start with the BOM bytes and then this exact declaration, with double quotes and
  // lowercase utf-8.
  if (xml.rfind("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0) != 0) return ::testing::AssertionFailure() << "no BOM and declaration";
  if (!IsUtf8(xml)) return ::testing::AssertionFailure() << "not UTF-8";
  std::vector<std::string> open;
  int roots = 0;
  for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
    if (xml.compare(at, 4, "<!--") == 0) {
      const size_t end = xml.find("-->", at + 4);
      // A comment needs a closing "-->", and its body may not contain "--".
      if (end == std::string::npos || xml.substr(at + 4, end - at - 4).find("--") != std::string::npos) {
        return ::testing::AssertionFailure() << "bad comment at " << at;
      }
      // Resuming from the terminator skips any '<' inside the comment.
      at = end;
      continue;
    }
    const size_t end = xml.find('>', at);
    if (end == std::string::npos) return ::testing::AssertionFailure() << "unclosed tag at " << at;
    const std::string tag = xml.substr(at + 1, end - at - 1);
    // Processing instructions, including the declaration, are ignored.
    if (tag.front() == '?') {
    } else if (tag.front() == '/') {
      // A closing tag must name the innermost open element exactly.
      if (open.empty() || open.back() != tag.substr(1)) return ::testing::AssertionFailure() << "mismatched </" << tag;
      open.pop_back();
    } else if (tag.back() != '/') {
      if (open.empty()) ++roots;
      open.push_back(tag.substr(0, tag.find(' ')));
    } else if (open.empty()) {
      return ::testing::AssertionFailure() << "element outside the root";
    }
    at = end;
  }
  if (!open.empty() || roots != 1) return ::testing::AssertionFailure() << "not one closed root element";
  return ::testing::AssertionSuccess();
}

// The defaults (progressive true, decoded false) make a failed decode fail the background test's
// expectations.
struct JpegInfo {
  int width = 0, height = 0, components = 0;
  bool progressive = true;
  bool decoded = false;
};

// base is the first member, so the jpeg_error_mgr pointer libjpeg passes back can be cast to the
// whole JpegError.
struct JpegError {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// Decodes the whole image from memory into a single reused row buffer, keeping only its header
// facts. A fatal libjpeg error longjmps back to the setjmp, which returns what was filled so far
// with decoded false.
JpegInfo DecodeJpeg(const std::string& bytes) {
  JpegInfo info;
  jpeg_decompress_struct cinfo{};
  JpegError error{};
  cinfo.err = jpeg_std_error(&error.base);
  // error_exit must not return; jumping back to the setjmp replaces libjpeg's default of ending
  // the process.
  error.base.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); };
  // Silences messages; warnings are still counted in num_warnings.
  error.base.output_message = [](j_common_ptr) {};
  std::vector<unsigned char> row;
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return info;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  info.progressive = cinfo.progressive_mode != 0;
  jpeg_start_decompress(&cinfo);
  info.width = static_cast<int>(cinfo.output_width);
  info.height = static_cast<int>(cinfo.output_height);
  info.components = cinfo.output_components;
  // One output row holds width*components samples, for example 640*3 = 1920 bytes.
  row.resize(static_cast<size_t>(info.width) * static_cast<size_t>(info.components));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_decompress(&cinfo);
  // Any warning, such as corrupt data that libjpeg recovered from, counts as not decoded.
  info.decoded = error.base.num_warnings == 0;
  jpeg_destroy_decompress(&cinfo);
  return info;
}

TEST(Manifest, HoldsSixtyOneBlocksOfTheRelease) {
  const auto manifest = PayloadManifest();
  ASSERT_EQ(manifest.size(), 61u);
  int64_t total = 0;
  for (const ManifestEntry& entry : manifest) total += entry.bytes;
  EXPECT_EQ(total, 16197042);
  EXPECT_STREQ(manifest[0].resource, "./data/hg_grafik.jpg");
  EXPECT_STREQ(manifest[1].resource, "./data/arial.ttf");
  EXPECT_STREQ(manifest[13].resource, "./data/Spielzuege/AussenTaeuschenL.xml");
  EXPECT_STREQ(manifest[37].resource, "./data/SpielzuegeGast/AussenTaeuschenL.xml");
  EXPECT_STREQ(manifest[60].resource, "./data/SpielzuegeGast/TaeuschKreuzRechts.xml");
  const std::vector<int> order = ExportOrder();
  ASSERT_EQ(order.size(), 59u);
  // ExportOrder lists manifest indices in export order; the entry at order[i] must carry step i+1.
  // Only 59 of the 61 entries are exported.
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(manifest[static_cast<size_t>(order[i])].step, static_cast<int>(i) + 1);
}

TEST(Manifest, DestinationsFollowThePathRules) {
  // Only the exact "./data/" prefix maps. Files directly in data go to the game root, and
  // Spielzuege files go below Zunto_Data/XMLData. Folders, deeper paths and other spellings map to
  // an empty destination.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"./data/Vellmora.exe", "./Vellmora.exe"},
      {"./data/Spielzuege/Daene.xml", "./Zunto_Data/XMLData/Spielzuege/Daene.xml"},
      {"./data/SpielzuegeGast/Schwede.xml", "./Zunto_Data/XMLData/SpielzuegeGast/Schwede.xml"},
      {"./data/", ""},
      {"data/Vellmora.exe", ""},
      {"./Data/Vellmora.exe", ""},
      {"./data/Spielzuege/", ""},
      {"./data/a/b/c.xml", ""},
  };
  for (const auto& [source, destination] : cases) EXPECT_EQ(ExportDestination(source).ToUtf8(), destination) << source;
}

class SamplePayload : public ::testing::Test {
 protected:
  void SetUp() override {
    // These tests check sample content, so a release payload build skips them.
    if (!ZUNTO_SAMPLE_PAYLOAD) GTEST_SKIP() << "built with a release payload";
  }
};

TEST_F(SamplePayload, EveryFileHasExactlyTheManifestSize) {
  for (const ManifestEntry& entry : PayloadManifest()) {
    const fs::path file = kPayloadRoot / std::string(entry.resource).substr(2);
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    EXPECT_EQ(fs::file_size(file), static_cast<uintmax_t>(entry.bytes)) << file;
  }
}

TEST_F(SamplePayload, BackgroundIsABaseline640x480ColourJpeg) {
  const JpegInfo info = DecodeJpeg(PayloadFile("./data/hg_grafik.jpg"));
  EXPECT_TRUE(info.decoded);
  EXPECT_EQ(info.width, 640);
  EXPECT_EQ(info.height, 480);
  EXPECT_EQ(info.components, 3);
  EXPECT_FALSE(info.progressive);
}

TEST_F(SamplePayload, FontOpensWithFreeTypeAndHasItsLicence) {
  const std::string font = PayloadFile("./data/arial.ttf");
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(font.data()),
                               static_cast<FT_Long>(font.size()), 0, &face), 0);
  EXPECT_TRUE(FT_IS_SCALABLE(face));
  EXPECT_NE(FT_Get_Char_Index(face, 0xFC), 0u);  // the ü of the status line
  // Rendering 'Z' at a 14-pixel height must give a non-empty bitmap, so the face really draws.
  EXPECT_EQ(FT_Set_Pixel_Sizes(face, 0, 14), 0);
  EXPECT_EQ(FT_Load_Char(face, 'Z', FT_LOAD_RENDER), 0);
  EXPECT_GT(face->glyph->bitmap.width, 0u);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  const std::string licence = ReadFileBytes(fs::path(ZUNTO_ASSET_DIR) / "FONT-LICENSE.txt");
  EXPECT_NE(licence.find("Bitstream Vera"), std::string::npos);
  EXPECT_NE(licence.find("DejaVu"), std::string::npos);
}

TEST_F(SamplePayload, DocumentsHaveTheirFormats) {
  for (const char* pdf : {"./data/Anleitung.pdf", "./data/GameplayRegelMenue.pdf"}) {
    EXPECT_TRUE(IsOnePagePdf(PayloadFile(pdf))) << pdf;
  }
  for (const ManifestEntry& entry : PayloadManifest()) {
    const std::string name = entry.resource;
    if (name.ends_with(".xml")) {
      EXPECT_TRUE(IsWellFormedXmlWithBom(PayloadFile(name))) << name;
    }
  }
  for (const char* exe : {"./data/Vellmora.exe", "./data/Zunto.exe"}) {
    const std::string bytes = PayloadFile(exe);
    ASSERT_EQ(bytes.compare(0, 2, "MZ"), 0) << exe;
    uint32_t pe = 0;
    // Offset 0x3C of the MZ header holds the 32-bit offset of the PE header. memcpy avoids an
    // unaligned read, and the value is taken in host byte order.
    std::memcpy(&pe, bytes.data() + 0x3C, 4);
    // The PE signature is followed by the machine field 0x014C, stored little-endian as 4C 01.
    EXPECT_EQ(bytes.compare(pe, 6, std::string("PE\0\0\x4C\x01", 6)), 0) << exe;
  }
  for (const char* bat : {"./data/Vellmora_DirectX.bat", "./data/Vellmora_DirectX_Debug.bat",
                          "./data/Vellmora_OpenGL.bat", "./data/Vellmora_OpenGL_Debug.bat"}) {
    const std::string text = PayloadFile(bat);
    EXPECT_NE(text.find("Zunto"), std::string::npos) << bat;
    // Each launcher must name Zunto, pass at least one dash option and end with CRLF.
    EXPECT_NE(text.find(" -"), std::string::npos) << bat;
    EXPECT_TRUE(text.ends_with("\r\n")) << bat;
  }
  for (int level = 1; level <= 3; ++level) {
    const std::string notes = PayloadFile("./data/PatchLog" + std::to_string(level) + ".txt");
    EXPECT_NE(notes.find("Version 1." + std::to_string(level)), std::string::npos);
    for (size_t i = 0; i < notes.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(notes[i]);
      // Only bytes of 0x20 and above, including UTF-8 high bytes, or CR LF pairs are allowed. A CR
      // as the last byte reads the string's terminating null and fails.
      ASSERT_TRUE(c >= 0x20 || (c == '\r' && notes[i + 1] == '\n') || (c == '\n' && notes[i - 1] == '\r'))
          << "byte " << i << " of PatchLog" << level;
    }
  }
}

// The makers must hit any size exactly, whatever the payload's byte counts turn out to be.
TEST(SampleMakers, MakeExactSizesDeterministically) {
  struct Case {
    const char* name;
    std::vector<uint64_t> sizes;
  };
  // Sizes are chosen in adjacent pairs such as 2048 and 2049, so each maker must absorb
  // single-byte differences.
  const std::vector<Case> cases = {
      {"./data/Anleitung.pdf", {2048, 2049, 4095, 9999, 65537, 1000003}},
      {"./data/Spielzuege/Daene.xml", {400, 401, 555, 5376, 6054, 9001}},
      {"./data/PatchLog2.txt", {64, 65, 1178, 1382, 1887}},
      {"./data/Vellmora_OpenGL.bat", {11, 12, 18, 29, 32, 80}},
      {"./data/Zunto.exe", {1024, 1025, 770048}},
  };
  for (const Case& c : cases) {
    for (uint64_t size : c.sizes) {
      const std::string made = tools::MakeSampleFile(c.name, size);
      EXPECT_EQ(made.size(), size) << c.name;
      // A second call with the same arguments must give identical bytes.
      EXPECT_EQ(tools::MakeSampleFile(c.name, size), made) << c.name;
      if (std::string(c.name).ends_with(".pdf")) {
        EXPECT_TRUE(IsOnePagePdf(made)) << size;
      }
      if (std::string(c.name).ends_with(".xml")) {
        EXPECT_TRUE(IsWellFormedXmlWithBom(made)) << size;
      }
    }
  }
  // A size too small for the format, or a name the makers do not build, must throw runtime_error.
  EXPECT_THROW(tools::MakeSampleFile("./data/Anleitung.pdf", 100), std::runtime_error);
  EXPECT_THROW(tools::MakeSampleFile("./data/Vellmora.bat", 3), std::runtime_error);
  EXPECT_THROW(tools::MakeSampleFile("./data/hg_grafik.jpg", 1000), std::runtime_error);
}

}  // namespace
}  // namespace zunto::test
