/*
 * Implements the Win32 file requester and folder browser for the platform driver, and the pure
 * helpers that turn the program's extension list and start path into what the common dialogs take.
 * Each requester is a template over the character type. RequesterCalls<wchar_t> or
 * RequesterCalls<char> supplies the matching W or A calls, the text encoding and the buffer size,
 * and RequestFile and RequestDir choose one by WideSystemCalls. RunFileDialog splits the start
 * path, builds the filter, preselects the group that matches the file's extension and decodes the
 * chosen name. RunFolderBrowser makes the start path absolute, hands it to SelectInitialFolder
 * through lParam, and holds COM, the focus and the returned item list only for the call.
 */
#include <windows.h>
// After windows.h, whose types they use.
#include <commdlg.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>

#include "runtime/core/win32/wide_names.h"
#include "runtime/system/internal/system_backend.h"
#include "runtime/system/win32/win32_backend.h"

namespace kiln::win32 {
namespace {

// The chosen name may be longer than the 260 characters of old paths; the NT calls take 32767.
constexpr size_t kWideFileChars = 32768;
// The narrow calls take at most MAX_PATH characters, terminator included.
constexpr size_t kNarrowFileChars = MAX_PATH;
// BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE
constexpr UINT kBrowseFlags = 0x41;

// Built from a std::u16string of length 1, so the zero character is kept as a character of the
// text. It is used to separate the parts of the filter list.
const Text& ZeroChar() {
  static const Text zero(std::u16string(1, u'\0'));
  return zero;
}

// The A and W variants of the requester calls, with the texts they take.
template <typename Char>
struct RequesterCalls;

template <>
struct RequesterCalls<wchar_t> {
  using FileDialog = OPENFILENAMEW;
  using Browse = BROWSEINFOW;
  // The size of the OPENFILENAME layout without the later extension fields.
  static DWORD DialogSize() { return OPENFILENAME_SIZE_VERSION_400W; }
  static constexpr UINT kSetSelection = BFFM_SETSELECTIONW;
  static constexpr size_t kFileChars = kWideFileChars;
  static std::wstring Encode(const Text& text) { return ToWideName(text); }
  static Text Decode(const wchar_t* chars) { return FromWideName(chars); }
  static BOOL Open(FileDialog* dialog) { return GetOpenFileNameW(dialog); }
  static BOOL Save(FileDialog* dialog) { return GetSaveFileNameW(dialog); }
  static PIDLIST_ABSOLUTE BrowseForFolder(Browse* browse) { return SHBrowseForFolderW(browse); }
  static BOOL PathOf(PIDLIST_ABSOLUTE item, wchar_t* path) { return SHGetPathFromIDListW(item, path); }
  static bool SamePath(const wchar_t* a, const wchar_t* b) { return lstrcmpiW(a, b) == 0; }
  static DWORD FullPath(const wchar_t* path, DWORD size, wchar_t* full) {
    return GetFullPathNameW(path, size, full, nullptr);
  }
};

template <>
struct RequesterCalls<char> {
  using FileDialog = OPENFILENAMEA;
  using Browse = BROWSEINFOA;
  static DWORD DialogSize() { return OPENFILENAME_SIZE_VERSION_400A; }
  static constexpr UINT kSetSelection = BFFM_SETSELECTIONA;
  static constexpr size_t kFileChars = kNarrowFileChars;
  static std::string Encode(const Text& text) { return text.ToLatin1(); }
  static Text Decode(const char* chars) { return Text::FromLatin1(chars); }
  static BOOL Open(FileDialog* dialog) { return GetOpenFileNameA(dialog); }
  static BOOL Save(FileDialog* dialog) { return GetSaveFileNameA(dialog); }
  static PIDLIST_ABSOLUTE BrowseForFolder(Browse* browse) { return SHBrowseForFolderA(browse); }
  static BOOL PathOf(PIDLIST_ABSOLUTE item, char* path) { return SHGetPathFromIDListA(item, path); }
  static bool SamePath(const char* a, const char* b) { return lstrcmpiA(a, b) == 0; }
  static DWORD FullPath(const char* path, DWORD size, char* full) { return GetFullPathNameA(path, size, full, nullptr); }
};

// An empty text becomes a null pointer, which the dialogs take as "not given": no filter, no
// initial folder, or the default title.
template <typename Char>
const Char* OrNull(const std::basic_string<Char>& text) {
  return text.empty() ? nullptr : text.c_str();
}

template <typename Char>
Text RunFileDialog(const Text& title, const Text& extensions, bool save, const Text& path) {
  using Calls = RequesterCalls<Char>;
  RequesterPath split = SplitRequesterPath(path);
  std::basic_string<Char> filter = Calls::Encode(FileFilterText(extensions));
  std::basic_string<Char> folder = Calls::Encode(split.folder);
  std::basic_string<Char> caption = Calls::Encode(title);
  std::basic_string<Char> file = Calls::Encode(split.fileName);
  // The buffer holds both the initial name and the result. It is padded with zeros to kFileChars
  // characters, so nMaxFile is 32768 for the wide calls and MAX_PATH for the narrow ones. The
  // encoded name stays at the front, and a longer name is cut.
  file.resize(Calls::kFileChars - 1);
  file.push_back(Char{});
  static const Char kNoExtension[1] = {};

  typename Calls::FileDialog dialog{};
  dialog.lStructSize = Calls::DialogSize();
  dialog.hwndOwner = GetActiveWindow();
  dialog.lpstrFilter = OrNull(filter);
  // Groups count from 1, as nFilterIndex does; the value is 0 when the name's extension is in no
  // group.
  dialog.nFilterIndex = static_cast<DWORD>(InitialFilterGroup(extensions, split.fileName));
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = OrNull(folder);
  // No title: the dialog's own ("Open", "Save As").
  dialog.lpstrTitle = OrNull(caption);
  // OFN_NOCHANGEDIR keeps the process's current directory from following the dialog's browsing.
  dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (save) {
    dialog.Flags |= OFN_OVERWRITEPROMPT;
    dialog.lpstrDefExt = kNoExtension;
  } else {
    dialog.Flags |= OFN_FILEMUSTEXIST;
  }
  FocusKeeper focus;
  BOOL chosen = save ? Calls::Save(&dialog) : Calls::Open(&dialog);
  // Cancelling and a failed dialog both give empty text.
  return chosen ? Calls::Decode(file.c_str()) : Text();
}

// The folder browser of the new style needs COM on the calling thread, for the call's length.
class ComScope {
 public:
  // CoUninitialize runs only when this scope's CoInitializeEx succeeded, including S_FALSE. A
  // thread already in another apartment mode gets a failure code and is left as it was.
  ComScope() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComScope() {
    if (initialised_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool initialised_;
};

class ItemList {
 public:
  explicit ItemList(PIDLIST_ABSOLUTE item) : item_(item) {}
  ~ItemList() {
    // The shell allocates the item list, and it is freed with CoTaskMemFree on every return path.
    if (item_ != nullptr) CoTaskMemFree(item_);
  }
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;

  PIDLIST_ABSOLUTE Get() const { return item_; }

 private:
  PIDLIST_ABSOLUTE item_;
};

// The folder the browser is to open at. The browser may put its own default selection over the one
// asked for when it initialises (Wine's does on a busy machine), so the request is posted again on a
// selection change away from the folder, a few times at most, until the folder was selected once;
// after that the selection is the user's.
template <typename Char>
struct InitialFolder {
  const Char* path = nullptr;
  // Bounds the reposting to at most 20 requests after the first one.
  int retries = 20;
  bool reached = false;
};

template <typename Char>
int CALLBACK SelectInitialFolder(HWND browser, UINT message, LPARAM item, LPARAM data) {
  using Calls = RequesterCalls<Char>;
  auto* initial = reinterpret_cast<InitialFolder<Char>*>(data);
  // With no start folder, the browser keeps its own default selection.
  if (initial->path == nullptr) return 0;
  const auto folder = reinterpret_cast<LPARAM>(initial->path);
  if (message == BFFM_INITIALIZED) {
    // SendMessageW is used for both variants: the message number (A or W) tells the browser
    // whether lParam is a narrow or a wide path.
    SendMessageW(browser, Calls::kSetSelection, TRUE, folder);
  } else if (message == BFFM_SELCHANGED && !initial->reached) {
    Char selected[MAX_PATH] = {};
    // A selection equal to the start folder, compared without case, ends the retries for good. Any
    // other selection, or one with no file-system path, posts the request again while retries
    // remain.
    if (item != 0 && Calls::PathOf(reinterpret_cast<PIDLIST_ABSOLUTE>(item), selected) &&
        Calls::SamePath(selected, initial->path)) {
      initial->reached = true;
    } else if (initial->retries-- > 0) {
      PostMessageW(browser, Calls::kSetSelection, TRUE, folder);
    }
  }
  return 0;
}

template <typename Char>
std::basic_string<Char> FullPathOf(const Text& path) {
  using Calls = RequesterCalls<Char>;
  // Forward slashes are turned into backslashes before the path is made absolute. A relative
  // "pics" with current folder C:\work becomes C:\work\pics.
  std::basic_string<Char> relative = Calls::Encode(path.Replace("/", "\\"));
  if (relative.empty()) return relative;
  std::basic_string<Char> full(MAX_PATH, Char{});
  DWORD length = Calls::FullPath(relative.c_str(), static_cast<DWORD>(full.size()), full.data());
  // When the buffer is too small, GetFullPathName returns the size it needs including the
  // terminator, so one retry at that size is enough. A failure (0) or a second result that is too
  // large gives an empty path, which leaves the browser at its default.
  if (length >= full.size()) {
    full.assign(length, Char{});
    length = Calls::FullPath(relative.c_str(), static_cast<DWORD>(full.size()), full.data());
  }
  if (length == 0 || length >= full.size()) return std::basic_string<Char>();
  full.resize(length);
  return full;
}

template <typename Char>
Text RunFolderBrowser(const Text& title, const Text& path) {
  using Calls = RequesterCalls<Char>;
  std::basic_string<Char> initial = FullPathOf<Char>(path);
  std::basic_string<Char> caption = Calls::Encode(title);
  Char displayName[MAX_PATH] = {};

  typename Calls::Browse browse{};
  browse.hwndOwner = GetActiveWindow();
  browse.pszDisplayName = displayName;
  browse.lpszTitle = OrNull(caption);
  browse.ulFlags = kBrowseFlags;
  InitialFolder<Char> start;
  start.path = OrNull(initial);
  browse.lpfn = SelectInitialFolder<Char>;
  browse.lParam = reinterpret_cast<LPARAM>(&start);
  ComScope com;
  FocusKeeper focus;
  ItemList chosen(Calls::BrowseForFolder(&browse));
  if (chosen.Get() == nullptr) return Text();
  Char folder[MAX_PATH] = {};
  // Virtual folders (the desktop's "Computer") have no path.
  if (!Calls::PathOf(chosen.Get(), folder)) return Text();
  return Calls::Decode(folder);
}

}  // namespace

// Example: "Images:png,jpg;Text:txt" becomes "Images\0*.png;*.jpg\0Text\0*.txt\0", and "png,jpg"
// becomes "Files\0*.png;*.jpg\0". The terminator of the encoded string supplies the second zero
// that ends the list.
Text FileFilterText(const Text& extensions) {
  if (extensions.IsEmpty()) return Text();
  const Text& zero = ZeroChar();
  Text filter = extensions.Contains(":") ? extensions.Replace(":", zero + "*.")
                                         : Text("Files") + zero + "*." + extensions;
  filter = filter.Replace(";", zero);
  return filter.Replace(",", ";*.") + zero;
}

int InitialFilterGroup(const Text& extensions, const Text& fileName) {
  int dot = fileName.Find(".");
  // A name with no "." or one ending in "." matches no group.
  if (dot < 0 || dot + 1 == fileName.Length()) return 0;
  Text key = Text(",") + fileName.From(dot + 1).ToLower() + ",";
  // Every extension between commas, the last group's last one too.
  Text list = Text(",") + extensions.ToLower().Replace(":", ":,").Replace(";", ",;") + ",";
  int at = list.Find(key);
  if (at < 0) return 0;
  int group = 1;
  for (int i = 0; i < at; ++i) {
    if (list[i] == u';') ++group;
  }
  return group;
}

RequesterPath SplitRequesterPath(const Text& path) {
  Text native = path.Replace("/", "\\");
  int last = native.FindLast("\\");
  if (last < 0) return {Text(), native};
  // "C:/pics/a.png" splits into "C:\pics" and "a.png"; "C:\a.png" keeps the root "C:\" as its
  // folder.
  bool root = last == 0 || native[last - 1] == u':';
  return {native.Left(root ? last + 1 : last), native.From(last + 1)};
}

}  // namespace kiln::win32

namespace kiln {

Text TPlatformSystemDriver::RequestFile(const Text& title, const Text& extensions, int save, const Text& path) {
  // save is reduced to a bool, so any non-zero value opens the save dialog.
  if (win32::WideSystemCalls()) return win32::RunFileDialog<wchar_t>(title, extensions, save != 0, path);
  return win32::RunFileDialog<char>(title, extensions, save != 0, path);
}

Text TPlatformSystemDriver::RequestDir(const Text& title, const Text& path) {
  if (win32::WideSystemCalls()) return win32::RunFolderBrowser<wchar_t>(title, path);
  return win32::RunFolderBrowser<char>(title, path);
}

}  // namespace kiln
