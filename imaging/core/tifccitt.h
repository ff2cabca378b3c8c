#pragma once
// The CCITT fax codings of TIFF: modified Huffman (compression 2), Group 3
// one- and two-dimensional (3) and Group 4 (4), row by row. Decoded rows
// hold set bits for white; the encoder codes set bits as black (the TIFF
// writer inverts a copy first). Rows are packed most significant bit first.
#include <cstdint>
#include <vector>

namespace imaging {

// Decodes the rows of one strip. The data is taken as it is (FillOrder 1)
// or with every byte's bits reversed (FillOrder 2); reading never goes
// beyond it, and a row the data does not finish keeps white where it ends.
class TCcittDecoder {
public:
  TCcittDecoder(const uint8_t* data, int64_t length, int32_t fillOrder, int32_t width);

  // One row of each framing into `row` ((width + 7) / 8 bytes). False when
  // the data was used up before the row began.
  bool DecodeMHRow(uint8_t* row);
  bool DecodeG3Row(uint8_t* row);
  bool DecodeG3Row2D(uint8_t* row);
  bool DecodeG4Row(uint8_t* row, bool eolAllowed);
  bool AtEnd() const { return pos_ >= bits_; }

private:
  uint32_t Peek(int32_t n) const;
  bool SkipEols();
  bool IsEolHere() const;
  // A run of one colour (make-up codes and their terminating code); -1 at
  // an end of line, at the end of the data, and at a bit pattern that is
  // no code, unless `skipUnknown` passes over such bits one at a time.
  int32_t ReadRun(bool black, bool skipUnknown = false);
  // Uncompressed mode from a0 (after its extension code): the new a0, and
  // the colour that follows in `color`.
  int32_t ReadUncompressed(int32_t a0, int32_t& color, std::vector<int32_t>& changes);
  bool Decode1D(std::vector<int32_t>& changes);
  bool Decode2D(std::vector<int32_t>& changes);
  void Render(const std::vector<int32_t>& changes, uint8_t* row) const;
  void StartRow();

  std::vector<uint8_t> reversed_;
  const uint8_t* data_;
  int64_t bits_;
  int64_t pos_ = 0;
  int32_t width_;
  std::vector<int32_t> reference_;
  std::vector<int32_t> current_;
};

// Codes rows into one strip's bytes; Finish closes the strip as its
// framing asks and returns the bytes (bit-reversed for FillOrder 2).
class TCcittEncoder {
public:
  TCcittEncoder(int32_t width, int32_t fillOrder);

  // Modified Huffman: one-dimensional, every row ends on a byte boundary.
  void EncodeMHRow(const uint8_t* row);
  // Group 3 one-dimensional: an end-of-line code, then the row, so readers
  // that synchronise on end-of-line codes find every row.
  void EncodeG3Row(const uint8_t* row);
  // Group 3 two-dimensional: end of line and a tag bit before each row; the
  // first row of the strip is one-dimensional.
  void EncodeG3Row2D(const uint8_t* row);
  // Group 4: two-dimensional against the previous row (white at first).
  void EncodeG4Row(const uint8_t* row);
  // 1: Group 3 one-dimensional, 2: two-dimensional (one end of line
  // follows), 4: Group 4 (end of facsimile block); 0: nothing more.
  std::vector<uint8_t> Finish(int32_t framing);

  // The building blocks, public for the tests of the code tables.
  void PutBits(uint32_t value, int32_t count);
  void EncodeRun(int32_t length, bool black);

private:
  void Changes(const uint8_t* row, std::vector<int32_t>& changes) const;
  void Encode1D(const std::vector<int32_t>& changes);
  void Encode2D(const std::vector<int32_t>& changes);
  void PutEol() { PutBits(1, 12); }
  void AlignToByte();

  int32_t width_;
  int32_t fillOrder_;
  bool firstRow_ = true;
  std::vector<uint8_t> out_;
  uint32_t pending_ = 0;
  int32_t pendingBits_ = 0;
  std::vector<int32_t> reference_;
  std::vector<int32_t> current_;
};

}  // namespace imaging
