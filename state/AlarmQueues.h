#pragma once
// The two queue folders beside the executable that the alarm fills and the
// mail and upload workers empty: every alarm picture meant for a mail or an
// upload is copied there, and its full path is added to the matching queue
// of the settings record.
#include <string>
#include <vector>

#include "platform/rtl/Types.h"

namespace state {

using rtl::String;

inline constexpr const char* kMailQueueFolderName = "SendMailtempFile/";
inline constexpr const char* kUploadQueueFolderName = "UploadTempFile/";

// `exeFolder` ends with "/".
inline String MailQueueFolder(const String& exeFolder) { return exeFolder + kMailQueueFolderName; }
inline String UploadQueueFolder(const String& exeFolder) { return exeFolder + kUploadQueueFolderName; }

// The pictures left in a queue folder, oldest first (by modification time,
// then name): what a program that stopped with pictures unsent starts
// with again.
std::vector<std::string> QueuedPictures(const std::string& folder);

}  // namespace state
