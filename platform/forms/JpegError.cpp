/*
 * Connects libjpeg's C error callbacks to a C++ manager object and turns the library's message
 * codes into text. Install links a compressor or decompressor to the manager; on a fatal error the
 * callback finds the manager through that link, stores the code and jumps back into JpegTry, which
 * returns false. The caller can then read FailCode and pass it to JpegMessageText. Install comes
 * first, and library calls belong inside JpegTry, since the jump needs a live target. The warning
 * count lives in the library's own record, while the last warning and the failure code live in the
 * manager.
 */
#include "platform/forms/JpegError.h"

#include <cstdio>
#include <iterator>

#include <jpeglib.h>
// Last: jerror.h numbers the messages as this build of the library does.
#include <jerror.h>

namespace forms {

// Static members, so they convert to the plain function pointers libjpeg stores. The struct stays
// outside the unnamed namespace below because the header befriends it by name in forms, which
// gives it access to the manager's private fields.
struct TJpegErrorCallbacks {
  // Relies on Install having put a TJpegErrorManager pointer in client_data. Code that stores
  // something else there would make the callbacks that use this write through a wrong pointer.
  static TJpegErrorManager* Of(j_common_ptr cinfo) { return static_cast<TJpegErrorManager*>(cinfo->client_data); }

  // libjpeg fills msg_code before it calls this and does not expect control back, so the function
  // has to leave by the jump.
  [[noreturn]] static void ErrorExit(j_common_ptr cinfo) {
    TJpegErrorManager* e = Of(cinfo);
    // The flag is optional: null when none was given to the constructor, or after DetachAbortFlag.
    // It is only ever set here, so clearing it for another run is up to its owner.
    if (e->abortFlag_) *e->abortFlag_ = true;
    e->failCode_ = cinfo->err->msg_code;
    // The 1 makes setjmp in JpegTry return nonzero, so JpegTry returns false. The frames in
    // between are dropped without running destructors, and JpegTry must still be on the stack.
    std::longjmp(e->Jump, 1);
  }

  // Replaces the library's default, which does the counting itself, so the count has to be kept
  // here.
  static void EmitMessage(j_common_ptr cinfo, int level) {
    // libjpeg passes -1 for a warning and 0 or more for trace messages. A trace at level 1, say,
    // returns here and changes neither the count nor the last warning.
    if (level != -1) return;
    ++cinfo->err->num_warnings;
    Of(cinfo)->lastWarning_ = cinfo->err->msg_code;
  }

  // The library's default writes to stderr; this one keeps it silent.
  static void OutputMessage(j_common_ptr) {}
  // Leaves a valid, empty C string for a caller that reads the buffer. Readable text comes from
  // JpegMessageText instead, looked up by code.
  static void FormatMessage(j_common_ptr, char* buffer) { buffer[0] = 0; }

  // libjpeg calls this when it starts on a new image. The manager's failCode_ and lastWarning_ are
  // not touched, so they can still hold values from an earlier image while WarningCount is back at
  // 0.
  static void Reset(j_common_ptr cinfo) {
    cinfo->err->num_warnings = 0;
    cinfo->err->msg_code = 0;
  }
};

// The library's record is held by pointer because the header only forward-declares its type.
TJpegErrorManager::TJpegErrorManager(std::atomic<bool>* abortFlag)
    : mgr_(std::make_unique<jpeg_error_mgr>()), abortFlag_(abortFlag) {
  // Must come first: it fills in the whole record, default callbacks included, and would overwrite
  // the replacements assigned below.
  jpeg_std_error(mgr_.get());
  mgr_->error_exit = TJpegErrorCallbacks::ErrorExit;
  mgr_->emit_message = TJpegErrorCallbacks::EmitMessage;
  mgr_->output_message = TJpegErrorCallbacks::OutputMessage;
  mgr_->format_message = TJpegErrorCallbacks::FormatMessage;
  mgr_->reset_error_mgr = TJpegErrorCallbacks::Reset;
}

// Defined here, where jpeg_error_mgr is a complete type, as unique_ptr needs that to delete it.
TJpegErrorManager::~TJpegErrorManager() = default;

// Both pointers are borrowed, so the manager must outlive the library object it is installed in.
// The create call can itself fail, for instance on a version mismatch, and would then already go
// through err.
void TJpegErrorManager::Install(jpeg_common_struct* cinfo) {
  cinfo->err = mgr_.get();
  cinfo->client_data = this;
}

// Reads the library's own counter, which EmitMessage raises and Reset sets back to zero.
int32_t TJpegErrorManager::WarningCount() const { return static_cast<int32_t>(mgr_->num_warnings); }

namespace {

struct MessageText {
  // The number this build's jerror.h gives the symbol, so it compares directly with FailCode and
  // LastWarning.
  int code;
  const char* text;
};

// The classic release's table in its own order, keyed by symbol since this
// library numbers its codes differently; the two rows of table values keep
// only their "?".
constexpr MessageText kMessages[] = {
    {JMSG_NOMESSAGE, "Bogus message code ?"},
    {JERR_ARITH_NOTIMPL, "Sorry, there are legal restrictions on arithmetic coding"},
    {JERR_BAD_ALIGN_TYPE, "ALIGN_TYPE is wrong, please fix"},
    {JERR_BAD_ALLOC_CHUNK, "MAX_ALLOC_CHUNK is wrong, please fix"},
    {JERR_BAD_BUFFER_MODE, "Bogus buffer control mode"},
    {JERR_BAD_COMPONENT_ID, "Invalid component ID ? in SOS"},
    {JERR_BAD_DCT_COEF, "DCT coefficient out of range"},
    {JERR_BAD_DCTSIZE, "IDCT output block size ? not supported"},
    {JERR_BAD_HUFF_TABLE, "Bogus Huffman table definition"},
    {JERR_BAD_IN_COLORSPACE, "Bogus input colorspace"},
    {JERR_BAD_J_COLORSPACE, "Bogus JPEG colorspace"},
    {JERR_BAD_LENGTH, "Bogus marker length"},
    {JERR_BAD_LIB_VERSION, "Wrong JPEG library version: library is ?, caller expects ?"},
    {JERR_BAD_MCU_SIZE, "Sampling factors too large for interleaved scan"},
    {JERR_BAD_POOL_ID, "Invalid memory pool code ?"},
    {JERR_BAD_PRECISION, "Unsupported JPEG data precision ?"},
    {JERR_BAD_PROGRESSION, "Invalid progressive parameters Ss=? Se=? Ah=? Al=?"},
    {JERR_BAD_PROG_SCRIPT, "Invalid progressive parameters at scan script entry ?"},
    {JERR_BAD_SAMPLING, "Bogus sampling factors"},
    {JERR_BAD_SCAN_SCRIPT, "Invalid scan script at entry ?"},
    {JERR_BAD_STATE, "Improper call to JPEG library in state ?"},
    {JERR_BAD_STRUCT_SIZE, "JPEG parameter struct mismatch: library thinks size is ?, caller expects ?"},
    {JERR_BAD_VIRTUAL_ACCESS, "Bogus virtual array access"},
    {JERR_BUFFER_SIZE, "Buffer passed to JPEG library is too small"},
    {JERR_CANT_SUSPEND, "Suspension not allowed here"},
    {JERR_CCIR601_NOTIMPL, "CCIR601 sampling not implemented yet"},
    {JERR_COMPONENT_COUNT, "Too many color components: ?, max ?"},
    {JERR_CONVERSION_NOTIMPL, "Unsupported color conversion request"},
    {JERR_DAC_INDEX, "Bogus DAC index ?"},
    {JERR_DAC_VALUE, "Bogus DAC value 0x?"},
    {JERR_DHT_INDEX, "Bogus DHT index ?"},
    {JERR_DQT_INDEX, "Bogus DQT index ?"},
    {JERR_EMPTY_IMAGE, "Empty JPEG image (DNL not supported)"},
    {JERR_EMS_READ, "Read from EMS failed"},
    {JERR_EMS_WRITE, "Write to EMS failed"},
    {JERR_EOI_EXPECTED, "Didn't expect more than one scan"},
    {JERR_FILE_READ, "Input file read error"},
    {JERR_FILE_WRITE, "Output file write error --- out of disk space?"},
    {JERR_FRACT_SAMPLE_NOTIMPL, "Fractional sampling not implemented yet"},
    {JERR_HUFF_CLEN_OVERFLOW, "Huffman code size table overflow"},
    {JERR_HUFF_MISSING_CODE, "Missing Huffman code table entry"},
    {JERR_IMAGE_TOO_BIG, "Maximum supported image dimension is ? pixels"},
    {JERR_INPUT_EMPTY, "Empty input file"},
    {JERR_INPUT_EOF, "Premature end of input file"},
    {JERR_MISMATCHED_QUANT_TABLE, "Cannot transcode due to multiple use of quantization table ?"},
    {JERR_MISSING_DATA, "Scan script does not transmit all data"},
    {JERR_MODE_CHANGE, "Invalid color quantization mode change"},
    {JERR_NOTIMPL, "Requested features are incompatible"},
    {JERR_NOT_COMPILED, "Requested feature was omitted at compile time"},
    {JERR_NO_BACKING_STORE, "Backing store not supported"},
    {JERR_NO_HUFF_TABLE, "Huffman table 0x? was not defined"},
    {JERR_NO_IMAGE, "JPEG datastream contains no image"},
    {JERR_NO_QUANT_TABLE, "Quantization table 0x? was not defined"},
    {JERR_NO_SOI, "Not a JPEG file: starts with ?"},
    {JERR_OUT_OF_MEMORY, "Insufficient memory (case ?)"},
    {JERR_QUANT_COMPONENTS, "Cannot quantize more than ? color components"},
    {JERR_QUANT_FEW_COLORS, "Cannot quantize to fewer than ? colors"},
    {JERR_QUANT_MANY_COLORS, "Cannot quantize to more than ? colors"},
    {JERR_SOF_DUPLICATE, "Invalid JPEG file structure: two SOF markers"},
    {JERR_SOF_NO_SOS, "Invalid JPEG file structure: missing SOS marker"},
    {JERR_SOF_UNSUPPORTED, "Unsupported JPEG process: SOF type 0x?"},
    {JERR_SOI_DUPLICATE, "Invalid JPEG file structure: two SOI markers"},
    {JERR_SOS_NO_SOF, "Invalid JPEG file structure: SOS before SOF"},
    {JERR_TFILE_CREATE, "Failed to create temporary file ?"},
    {JERR_TFILE_READ, "Read failed on temporary file"},
    {JERR_TFILE_SEEK, "Seek failed on temporary file"},
    {JERR_TFILE_WRITE, "Write failed on temporary file --- out of disk space?"},
    {JERR_TOO_LITTLE_DATA, "Application transferred too few scanlines"},
    {JERR_UNKNOWN_MARKER, "Unsupported marker type 0x?"},
    {JERR_VIRTUAL_BUG, "Virtual array controller messed up"},
    {JERR_WIDTH_OVERFLOW, "Image too wide for this implementation"},
    {JERR_XMS_READ, "Read from XMS failed"},
    {JERR_XMS_WRITE, "Write to XMS failed"},
    {JMSG_COPYRIGHT, ""},
    {JMSG_VERSION, ""},
    {JTRC_16BIT_TABLES, "Caution: quantization tables are too coarse for baseline JPEG"},
    {JTRC_ADOBE, "Adobe APP14 marker: version ?, flags 0x? 0x?, transform ?"},
    {JTRC_APP0, "Unknown APP0 marker (not JFIF), length ?"},
    {JTRC_APP14, "Unknown APP14 marker (not Adobe), length ?"},
    {JTRC_DAC, "Define Arithmetic Table 0x?: 0x?"},
    {JTRC_DHT, "Define Huffman Table 0x?"},
    {JTRC_DQT, "Define Quantization Table ?  precision ?"},
    {JTRC_DRI, "Define Restart Interval ?"},
    {JTRC_EMS_CLOSE, "Freed EMS handle ?"},
    {JTRC_EMS_OPEN, "Obtained EMS handle ?"},
    {JTRC_EOI, "End Of Image"},
    {JTRC_HUFFBITS, "?"},
    {JTRC_JFIF, "JFIF APP0 marker: version ?.?, density ?x?  ?"},
    {JTRC_JFIF_BADTHUMBNAILSIZE, "Warning: thumbnail image size does not match data length ?"},
    {JTRC_JFIF_EXTENSION, "JFIF extension marker: type 0x?, length ?"},
    {JTRC_JFIF_THUMBNAIL, "    with ? x ? thumbnail image"},
    {JTRC_MISC_MARKER, "Miscellaneous marker 0x?, length ?"},
    {JTRC_PARMLESS_MARKER, "Unexpected marker 0x?"},
    {JTRC_QUANTVALS, "?"},
    {JTRC_QUANT_3_NCOLORS, "Quantizing to ? = ?*?*? colors"},
    {JTRC_QUANT_NCOLORS, "Quantizing to ? colors"},
    {JTRC_QUANT_SELECTED, "Selected ? colors for quantization"},
    {JTRC_RECOVERY_ACTION, "At marker 0x?, recovery action ?"},
    {JTRC_RST, "RST?"},
    {JTRC_SMOOTH_NOTIMPL, "Smoothing not supported with nonstandard sampling ratios"},
    {JTRC_SOF, "Start Of Frame 0x?: width=?, height=?, components=?"},
    {JTRC_SOF_COMPONENT, "    Component ?: ?hx?v q=?"},
    {JTRC_SOI, "Start of Image"},
    {JTRC_SOS, "Start Of Scan: ? components"},
    {JTRC_SOS_COMPONENT, "    Component ?: dc=? ac=?"},
    {JTRC_SOS_PARAMS, "  Ss=?, Se=?, Ah=?, Al=?"},
    {JTRC_TFILE_CLOSE, "Closed temporary file ?"},
    {JTRC_TFILE_OPEN, "Opened temporary file ?"},
    {JTRC_THUMB_JPEG, "JFIF extension marker: JPEG-compressed thumbnail image, length ?"},
    {JTRC_THUMB_PALETTE, "JFIF extension marker: palette thumbnail image, length ?"},
    {JTRC_THUMB_RGB, "JFIF extension marker: RGB thumbnail image, length ?"},
    {JTRC_UNKNOWN_IDS, "Unrecognized component IDs ? ? ?, assuming YCbCr"},
    {JTRC_XMS_CLOSE, "Freed XMS handle ?"},
    {JTRC_XMS_OPEN, "Obtained XMS handle ?"},
    {JWRN_ADOBE_XFORM, "Unknown Adobe color transform code ?"},
    {JWRN_BOGUS_PROGRESSION, "Inconsistent progression sequence for component ? coefficient ?"},
    {JWRN_EXTRANEOUS_DATA, "Corrupt JPEG data: ? extraneous bytes before marker 0x?"},
    {JWRN_HIT_MARKER, "Corrupt JPEG data: premature end of data segment"},
    {JWRN_HUFF_BAD_CODE, "Corrupt JPEG data: bad Huffman code"},
    {JWRN_JFIF_MAJOR, "Warning: unknown JFIF revision number ?.?"},
    {JWRN_JPEG_EOF, "Premature end of JPEG file"},
    {JWRN_MUST_RESYNC, "Corrupt JPEG data: found marker 0x? instead of RST?"},
    {JWRN_NOT_SEQUENTIAL, "Invalid SOS parameters for sequential JPEG"},
    {JWRN_TOO_MUCH_DATA, "Application transferred too many scanlines"},
};

}  // namespace

// The result is fixed text: the values libjpeg recorded with the message are not filled in, so
// JERR_COMPONENT_COUNT gives "Too many color components: ?, max ?". Code 0 is JMSG_NOMESSAGE and
// gives "Bogus message code ?", not a text for success, so check that a call failed before asking.
rtl::String JpegMessageText(int32_t code) {
  // A linear search, because the rows follow the classic table's order and not the numeric order
  // of the codes; a binary search would miss entries.
  for (const MessageText& m : kMessages)
    if (m.code == code) return m.text;
  // Reached for a code with no row, such as one a newer library has added.
  return "Corrupted";
}

}  // namespace forms
