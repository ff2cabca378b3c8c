// The application's help: an HTML page opened in the help viewer at the
// anchor of the topic asked for. Topics are looked up in the page itself,
// so a context or keyword the page does not know is told instead of
// opening the page somewhere the user cannot tell from the top.
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>

#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "platform/forms/HelpTopics.h"
#include "platform/rtl/FilePaths.h"
#include "platform/win/MessageIds.h"
#include "platform/win/Sound.h"

namespace forms {

namespace {

std::mutex g_helpViewerLock;
THelpViewer g_helpViewer;

THelpViewer CurrentHelpViewer() {
  std::lock_guard<std::mutex> guard(g_helpViewerLock);
  return g_helpViewer;
}

// Larger than any page of help; a bigger file is not read whole.
constexpr std::streamsize kMaxHelpPage = 16 << 20;

bool ReadHelpPage(const String& path, std::string& page) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  page.assign(static_cast<size_t>(kMaxHelpPage), '\0');
  in.read(page.data(), kMaxHelpPage);
  page.resize(static_cast<size_t>(in.gcount()));
  return !in.bad();
}

}  // namespace

void SetHelpViewer(THelpViewer viewer) {
  std::lock_guard<std::mutex> guard(g_helpViewerLock);
  g_helpViewer = std::move(viewer);
}

bool HelpViewerInstalled() { return static_cast<bool>(CurrentHelpViewer()); }

String TApplication::CurrentHelpFile() const {
  TCustomForm* active = Screen ? Screen->ActiveForm() : nullptr;
  if (active && !active->HelpFile().empty()) return active->HelpFile();
  return helpFile_;
}

bool TApplication::HelpCommand(uint16_t command, intptr_t data) {
  bool callHelp = true;
  bool result = false;
  if (OnHelp) result = OnHelp(command, data, callHelp);
  if (!callHelp) return result;
  switch (command) {
    case win::HELP_CONTEXT: return ShowHelpTopic(command, static_cast<THelpContext>(data), String());
    case win::HELP_KEY: return ShowHelpTopic(command, 0, data ? String(reinterpret_cast<const char*>(data)) : String());
    default: return ShowHelpTopic(win::HELP_CONTENTS, 0, String());
  }
}

bool TApplication::HelpContext(THelpContext context) { return HelpCommand(win::HELP_CONTEXT, context); }

bool TApplication::HelpKeyword(const String& keyword) {
  return HelpCommand(win::HELP_KEY, reinterpret_cast<intptr_t>(keyword.c_str()));
}

bool TApplication::HelpShowTableOfContents() { return HelpCommand(win::HELP_CONTENTS, 0); }

bool TApplication::ShowHelpTopic(uint16_t command, THelpContext context, const String& keyword) {
  auto tell = [this](const String& text) {
    MessageBox(text, title_.empty() ? String("Help") : title_, win::MB_OK | win::MB_ICONERROR);
    return false;
  };
  String file = CurrentHelpFile();
  if (file.empty()) return tell("No help file is set for this program.");
  if (file[0] != '/') file = rtl::ExtractFilePath(exeName_) + file;
  std::string page;
  if (!ReadHelpPage(file, page)) return tell("Cannot open the help file \"" + file + "\".");
  String anchor;
  if (command == win::HELP_CONTEXT && context != 0) {
    anchor = HelpAnchorOfContext(page, context);
    if (anchor.empty())
      return tell("The help file \"" + file + "\" has no topic for help context " + std::to_string(context) + ".");
  } else if (command == win::HELP_KEY) {
    if (keyword.empty() || !HelpPageHasAnchor(page, keyword))
      return tell("The help file \"" + file + "\" has no topic for \"" + keyword + "\".");
    anchor = keyword;
  }
  const THelpViewer viewer = CurrentHelpViewer();
  if (!viewer) return tell("No help viewer is installed to show \"" + file + "\".");
  viewer(HelpPageUrl(file, anchor));
  return true;
}

}  // namespace forms
