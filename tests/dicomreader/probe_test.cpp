// Probes over data sets in every byte order, and the transfer-syntax table.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "convert/core/stream_input.h"
#include "fixtures/temp_dir.h"
#include "reader_helpers.h"

namespace {

class Probe : public Message_Capture {
 protected:
  // The answer for the bytes as a memory stream, which must be the answer for
  // the same bytes as a file.
  int Format(const std::vector<uint8_t>& bytes) {
    const int slot = Stream_Position_Take();
    const int stream = NEMA_Get_Format(nullptr, INPUT_STREAM, slot, (const char*)bytes.data(), (int64_t)bytes.size());
    const std::string path = dir_.Add("probe.bin", std::string(bytes.begin(), bytes.end()));
    const int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    const int file = NEMA_Get_Format(nullptr, INPUT_FILE, fd, path.c_str(), (int64_t)bytes.size());
    close(fd);
    EXPECT_EQ(file, stream) << "file and stream disagree";
    return stream;
  }
  Temp_Dir dir_;
  int Offset(const std::vector<uint8_t>& bytes, int32_t* offset, uint8_t* mode) {
    const int slot = Stream_Position_Take();
    return NEMA_Get_Offset(nullptr, INPUT_STREAM, slot, (const char*)bytes.data(), (int64_t)bytes.size(), offset,
                           mode);
  }
};

struct Probe_Case {
  const char* what;
  bool big, swap, explicit_vr;
  int lead;  // bytes before the data set
  const char* recognition;
  const char* manufacturer;
  int format;
  int offset;
  int mode;
};

TEST_F(Probe, FormatsOffsetsAndModesOfDataSets) {
  const Probe_Case cases[] = {
      {"implicit LE with group 0008", false, false, false, 0, nullptr, nullptr, 23, 0, 0},
      {"ACR-NEMA 2.0", false, false, false, 0, "ACR-NEMA 2.0", nullptr, 22, 0, 0},
      {"ACR-NEMA 2.0 from SIEMENS", false, false, false, 0, "ACR-NEMA 2.0", "SIEMENS", 58, 0, 0},
      {"big-endian ACR-NEMA 1.0", true, false, false, 0, "ACR-NEMA 1.0", nullptr, 21, 0, 1},
      {"pairs swapped", false, true, false, 0, "ACR-NEMA 1.0", nullptr, 21, 0, 2},
      {"big-endian, pairs swapped", true, true, false, 0, "ACR-NEMA 1.0", nullptr, 21, 0, 3},
      {"explicit LE", false, false, true, 0, nullptr, nullptr, 23, 0, 8},
      {"TOSHIBA_MEC at 64", false, false, false, 64, "ACR-NEMA 1.0", "TOSHIBA_MEC", 28, 64, 0},
      {"TOSHIBA_MEC at 0", false, false, false, 0, "ACR-NEMA 1.0", "TOSHIBA_MEC", 21, 0, 0},
  };
  for (const Probe_Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dicom_Writer w;
    w.big_endian = c.big;
    w.swap_pairs = c.swap;
    w.explicit_vr = c.explicit_vr;
    w.bytes.resize(c.lead, 0);
    Probe_Body(w, c.recognition, c.manufacturer);
    Warning_Kind = KIND_WARNING;
    EXPECT_EQ(Format(w.bytes), c.format);
    EXPECT_EQ(Warning_Kind, (uint32_t)KIND_WARNING);
    int32_t offset = -1;
    uint8_t mode = 0xFF;
    ASSERT_EQ(Offset(w.bytes, &offset, &mode), 1);
    EXPECT_EQ(offset, c.offset);
    EXPECT_EQ(mode, c.mode);
  }
}

TEST_F(Probe, PartTenSignsAndStartRules) {
  Dicom_Writer at128;
  at128.Preamble();
  at128.bytes.resize(600, 0);
  EXPECT_EQ(Format(at128.bytes), 25);

  Dicom_Writer at256;
  at256.bytes.resize(256, 0);
  at256.bytes.insert(at256.bytes.end(), {'D', 'I', 'C', 'M'});
  at256.bytes.resize(600, 0);
  EXPECT_EQ(Format(at256.bytes), 25);

  // "IMFR" inputs are tried at 1024 only, even with a data set at 64.
  Dicom_Writer imfr;
  imfr.bytes = {'I', 'M', 'F', 'R'};
  imfr.bytes.resize(64, 0);
  imfr.explicit_vr = false;
  Probe_Body(imfr, nullptr, nullptr);
  imfr.bytes.resize(1024, 0);
  Probe_Body(imfr, nullptr, nullptr);
  int32_t offset = 0;
  uint8_t mode = 0;
  ASSERT_EQ(Offset(imfr.bytes, &offset, &mode), 1);
  EXPECT_EQ(offset, 1024);

  // A first value of 200 bytes is refused at that offset.
  Dicom_Writer long_first;
  long_first.explicit_vr = false;
  long_first.Text(0x0008, 0x0005, "CS", std::string(200, 'A'));
  Probe_Body(long_first, nullptr, nullptr);
  offset = -1;
  const int found = Offset(long_first.bytes, &offset, &mode);
  EXPECT_TRUE(found == 0 || offset != 0);
  Warning_Kind = 9;
  Format(long_first.bytes);
  EXPECT_EQ(Warning_Kind, 9u);
}

struct Syntax_Case {
  const char* uid;
  uint8_t mode, compression, pix_swap;
  int result;
  const char* message;
};

TEST_F(Probe, TransferSyntaxTable) {
  const Syntax_Case cases[] = {
      {"1.2.840.10008.1.2", 0, 0x55, 0, 1, nullptr},
      {"1.2.840.10008.1.2.2", 9, 0x55, 1, 1, nullptr},
      {"1.2.840.10008.1.2.4.51", 8, 3, 0, 1, nullptr},
      {"1.2.840.10008.1.2.4.52", 8, 4, 0, 1, nullptr},
      {"1.2.840.10008.1.2.4.90", 8, 26, 0, 1, nullptr},
      {"1.2.840.10008.1.2.4.91", 8, 26, 0, 1, nullptr},
      {"1.2.840.10008.1.2.5", 8, 1, 0, 1, nullptr},
      {"1.2.840.113619.5.2", 0x40, 0x55, 0, 1, nullptr},
      {"1.2.840.10008.1.2.4.80", 8, 24, 0, 0, "    \xF1\x05WARNING:\x02 JPEG-LS is not yet supported !"},
      {"1.2.840.10008.1.2.1.7", 0x21, 0x55, 0, 0,
       "    \xF1\x04" "ERROR:\x02 Unrecognized Transfer Syntax UID: \x01" "1.2.840.10008.1.2.1.7"},
  };
  for (const Syntax_Case& c : cases) {
    SCOPED_TRACE(c.uid);
    Log().clear();
    Image_Header ima{};
    ima.NEMA_transfert = 0x21;
    ima.g2.compression = 0x55;
    EXPECT_EQ(NEMA_Transfer_Syntax(nullptr, &ima, c.uid), c.result);
    EXPECT_EQ(ima.NEMA_transfert, c.mode);
    EXPECT_EQ(ima.g2.compression, c.compression);
    EXPECT_EQ(ima.g2.pix_swap, c.pix_swap);
    if (c.message) {
      bool seen = false;
      for (const Captured_Message& m : Log()) seen = seen || m.text == c.message;
      EXPECT_TRUE(seen);
    }
  }
}

TEST_F(Probe, MetaGroupParserTakesNulPaddedSyntaxAndRoganMark) {
  Image_Header* ima = Vald_Image_New_Header(nullptr);
  Image_Header* list[2] = {ima, nullptr};
  ima->NEMA_transfert = 8;
  DICOM_Attribute* uid = Make_Tag(0x0002, 0x0010, VR_UI, std::string("1.2.840.10008.1.2\0", 18));
  EXPECT_EQ(NEMA_Parse_0002(nullptr, nullptr, uid, list), list);
  EXPECT_EQ(ima->NEMA_transfert, 0);
  EXPECT_TRUE(uid->flags & TAG_USED);
  ima->NEMA_transfert = 8;
  DICOM_Attribute* rogan = Make_Tag(0x0002, 0x0013, VR_SH, "ROGAN_DICOM_LIB1");
  NEMA_Parse_0002(nullptr, nullptr, rogan, list);
  EXPECT_EQ(ima->NEMA_transfert, 0x38);
  EXPECT_EQ(Count("Ge ROGAN LIB, Potential image size bug"), 1);
  DICOM_Attribute_Free(nullptr, uid);
  DICOM_Attribute_Free(nullptr, rogan);
  Vald_Image_Free_Header(nullptr, ima);
}

TEST_F(Probe, FujiDialectAndTheTenthElementLimit) {
  // Group 0007 first, read with a 32-bit length after the VR.
  Dicom_Writer fuji;
  fuji.bytes = {0x07, 0x00, 0x10, 0x00, 'L', 'O', 100, 0, 0, 0};
  fuji.bytes.resize(fuji.bytes.size() + 100, 'F');
  fuji.bytes.resize(600, 0);
  int32_t offset = -1;
  uint8_t mode = 0;
  ASSERT_EQ(Offset(fuji.bytes, &offset, &mode), 1);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(mode, 0x88);
  EXPECT_EQ(Format(fuji.bytes), 29);

  // Ten elements are checked; the tenth may hold at most 10240 bytes.
  for (uint32_t tenth : {10240u, 10241u}) {
    SCOPED_TRACE(tenth);
    Dicom_Writer w;
    w.explicit_vr = false;
    for (uint16_t e = 0x0020; e < 0x0029; ++e) w.Text(0x0008, e, "DA", "20200101");
    w.Header(0x0008, 0x0100, "SH", tenth);
    w.bytes.resize(w.bytes.size() + tenth, 'x');
    w.Text(0x0010, 0x0010, "PN", "DOE^JOHN");
    offset = -1;
    const int found = Offset(w.bytes, &offset, &mode);
    if (tenth == 10240) {
      EXPECT_EQ(found, 1);
      EXPECT_EQ(offset, 0);
    } else {
      EXPECT_TRUE(found == 0 || offset != 0);
    }
  }
}

}  // namespace

namespace {

TEST_F(Probe, DataSetOfGroupEightOnlyAndSeeksPastTheEnd) {
  // Group 0008 up to the end of the input: the next header cannot be read,
  // so the probe answers 0, for a file as for a stream.
  Dicom_Writer w;
  w.explicit_vr = false;
  for (uint16_t e = 0x0020; e <= 0x0023; ++e) w.Text(0x0008, e, "DA", "20200101");
  for (uint16_t e = 0x0030; e <= 0x0033; ++e) w.Text(0x0008, e, "TM", "101010");
  w.Text(0x0008, 0x0070, "LO", "SIEMENS");
  // The last value runs to the end of a 784-byte input.
  w.Text(0x0008, 0x0080, "LO", std::string(784 - w.bytes.size() - 8, 'H'));
  ASSERT_EQ(w.bytes.size(), 784u);
  EXPECT_EQ(Format(w.bytes), 0);
  // One element of a later group makes it a data set.
  w.US(0x0028, 0x0010, 4);
  EXPECT_EQ(Format(w.bytes), 23);

  // A stream too short for the signature is no data set, without a word
  // about a seek or a read past its end.
  Log().clear();
  std::vector<uint8_t> shortish(100, 0);
  const int slot = Stream_Position_Take();
  EXPECT_EQ(NEMA_Get_Format(nullptr, INPUT_STREAM, slot, (const char*)shortish.data(), 100), 0);
  EXPECT_TRUE(Log().empty()) << Plain_Text(Log().empty() ? "" : Log()[0].text);
}

}  // namespace
