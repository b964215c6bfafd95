/*
 * Builds the German status and failure lines the patcher shows, and turns internal paths into
 * paths a player knows. A PatchFailure always becomes two lines: CauseLine looks up its cause's
 * wording in a table and names the file, its folder or nothing, and FolderLine says what became of
 * the game folder. Every path goes through PlayerPath, so staging and aside names show as their
 * destination, and through Fitted, which drops leading folders until the line fits the width.
 */
#include "app/status_texts.h"

#include "app/game_folder.h"

namespace zunto {
namespace {

// Latin-1 texts from UTF-16 literals, so that the source file's encoding cannot change them.
Text T(const char16_t* units) { return Text(units); }

// `path` and each shorter form of it without its leading folders, longest first.
std::vector<Text> Shortenings(const Text& path) {
  // Each slash adds the text after it, so "a/b/c.dat" gives "a/b/c.dat", "b/c.dat" and "c.dat"; a
  // path without a slash gives only itself.
  std::vector<Text> forms{path};
  for (int slash = path.Find("/"); slash >= 0; slash = path.Find("/", slash + 1)) forms.push_back(path.From(slash + 1));
  return forms;
}

// The first form of the line, over the ever shorter forms of `path`, that fits; the shortest if none.
Text Fitted(const Text& path, const std::function<Text(const Text&)>& line, const LineWidth& width, int maxWidth) {
  // When no form fits, the loop ends on the last, shortest form, so that one is returned rather
  // than an empty text.
  Text result;
  for (const Text& form : Shortenings(path)) {
    result = line(form);
    if (width(result) <= maxWidth) break;
  }
  return result;
}

// The folder of a file path as PlayerPath gives it; a path that ends with "/" is a folder itself.
Text FolderPart(const Text& path) {
  const Text player = PlayerPath(path);
  // PlayerPath has already dropped the trailing slash, so the folder is the whole path.
  if (path.EndsWith("/")) return player;
  const int slash = player.FindLast("/");
  // A bare file name has no folder part and yields an empty text, which CauseLine turns into the
  // game folder wording where there is one.
  return slash < 0 ? Text() : player.Left(slash);
}

// What each cause says: about the file, about its folder, or about nothing in particular. `alone`
// stands when there is no path to name (the game folder itself); otherwise the path goes between
// `before` and `after`, shortened to fit.
enum class Names { kNothing, kFile, kFolder };
struct CauseWording {
  FailureCause cause;
  Names names;
  const char16_t* alone;
  const char16_t* before;
  const char16_t* after;
};

constexpr CauseWording kOtherWording = {FailureCause::kOther, Names::kFile, u"Im Spielordner konnte nicht geschrieben werden.",
                                        u"", u" konnte nicht geschrieben werden."};
constexpr CauseWording kCauseWordings[] = {
    {FailureCause::kFileReadOnlyOrInUse, Names::kFile, nullptr, u"", u" ist schreibgeschützt oder wird gerade benutzt."},
    {FailureCause::kFolderReadOnly, Names::kFolder, u"Der Spielordner ist schreibgeschützt.", u"Der Ordner ",
     u" ist schreibgeschützt."},
    {FailureCause::kFolderMissing, Names::kFolder, u"Der Spielordner fehlt.", u"Der Ordner ", u" fehlt."},
    {FailureCause::kFolderInTheWay, Names::kFile, nullptr, u"Wo ", u" hingehört, steht ein Ordner."},
    {FailureCause::kDiskFull, Names::kNothing, u"Auf dem Laufwerk ist nicht genug Platz.", nullptr, nullptr},
    {FailureCause::kPayloadDamaged, Names::kNothing, u"Die Patch-Datei ist beschädigt. Bitte lade sie erneut herunter.",
     nullptr, nullptr},
    {FailureCause::kEarlierRunNotUndone, Names::kNothing, u"Ein abgebrochener Patch-Lauf ließ sich nicht rückgängig machen.",
     nullptr, nullptr},
    {FailureCause::kEarlierRunNotFinished, Names::kNothing, u"Ein früherer Patch-Lauf ließ sich nicht abschließen.", nullptr,
     nullptr},
    {FailureCause::kAnotherPatcherRunning, Names::kNothing, u"Ein anderer Patcher läuft gerade im Spielordner.", nullptr,
     nullptr},
    {FailureCause::kFolderNotLockable, Names::kNothing, u"Der Spielordner lässt sich nicht für den Patch sperren.", nullptr,
     nullptr},
    {FailureCause::kDiskReadOnly, Names::kFolder, u"Der Spielordner liegt auf einem schreibgeschützten Laufwerk.",
     u"Der Ordner ", u" liegt auf einem schreibgeschützten Laufwerk."},
    {FailureCause::kDiskError, Names::kFile, u"Das Laufwerk meldet einen Fehler beim Schreiben.",
     u"Das Laufwerk meldet einen Fehler beim Schreiben von ", u"."},
    {FailureCause::kNotAFile, Names::kFile, nullptr, u"Wo ", u" hingehört, steht etwas anderes als eine Datei."},
    {FailureCause::kLinkUnresolvable, Names::kFile, nullptr, u"Die Verknüpfung ", u" führt zu keiner Datei."},
};

// The first entry with a matching cause wins; a cause with no entry gets kOtherWording, which
// names the file.
const CauseWording& WordingOf(FailureCause cause) {
  for (const CauseWording& w : kCauseWordings) {
    if (w.cause == cause) return w;
  }
  return kOtherWording;
}

Text CauseLine(const PatchFailure& failure, const LineWidth& width, int maxWidth) {
  const CauseWording& w = WordingOf(failure.cause);
  // Each table entry that names nothing has an `alone` text, so this never builds a Text from a
  // null pointer.
  if (w.names == Names::kNothing) return T(w.alone);
  const Text path = w.names == Names::kFile ? PlayerPath(failure.file) : FolderPart(failure.file);
  // An empty path stands for the game folder itself; entries without an `alone` text still go
  // through Fitted with the empty path.
  if (path.IsEmpty() && w.alone != nullptr) return T(w.alone);
  return Fitted(path, [&w](const Text& p) { return T(w.before) + p + T(w.after); }, width, maxWidth);
}

// The two earlier-run causes name what could not be restored or deleted; every other cause reports
// whether the folder was left as it was and what happened to an earlier run.
Text FolderLine(const PatchFailure& failure, const LineWidth& width, int maxWidth) {
  const Text file = PlayerPath(failure.file);
  switch (failure.cause) {
    case FailureCause::kEarlierRunNotUndone:
      return Fitted(file, [](const Text& f) { return f + T(u" konnte nicht wiederhergestellt werden."); }, width, maxWidth);
    case FailureCause::kEarlierRunNotFinished:
      if (file.IsEmpty()) return T(u"Reste davon im Spielordner ließen sich nicht löschen.");
      return Fitted(file, [](const Text& f) { return T(u"Reste davon bei ") + f + T(u" ließen sich nicht löschen."); }, width,
                    maxWidth);
    default:
      break;
  }
  // A folder that was not left unchanged is reported ahead of any earlier-run outcome.
  if (!failure.folderUnchanged) return T(u"Nicht alle Dateien konnten wiederhergestellt werden.");
  switch (failure.earlierRun) {
    case EarlierRun::kUndone: return T(u"Nur ein abgebrochener früherer Lauf wurde rückgängig gemacht.");
    case EarlierRun::kFinished: return T(u"Nur ein abgebrochener früherer Lauf wurde zu Ende geführt.");
    case EarlierRun::kNone: break;
  }
  return T(u"Es wurden keine Dateien verändert.");
}

}  // namespace

Text VersionLabel() { return Text("v ") + PatcherVersion(); }
Text DoneLine() { return T(u"Fertig! Drücke eine Taste zum Beenden."); }
Text WrongFolderLine() { return T(u"Falsches Verzeichnis! Kopiere diesen Patch in deinen Vellmora Ordner."); }
Text ExitHint() { return T(u"Drücke eine Taste zum Beenden."); }
Text FailureHeadline() { return T(u"Fehler! Der Patch wurde nicht installiert."); }

// Assumes 8 units per character: a 40-character line counts as 320.
int EstimatedLineWidth(const Text& line) { return 8 * line.Length(); }

std::vector<Text> FailureLines(const PatchFailure& failure, const LineWidth& width, int maxWidth) {
  return {CauseLine(failure, width, maxWidth), FolderLine(failure, width, maxWidth)};
}

Text PlayerPath(const Text& path) {
  // Backslashes become slashes first, so the "./" stripping and the search for the last folder
  // work on either kind of separator.
  Text p = path.Replace("\\", "/");
  while (p.StartsWith("./")) p = p.From(2);
  // "." alone is the game folder and gives an empty text, which callers treat as no path to name.
  if (p == ".") return Text();
  const int slash = p.FindLast("/");
  const Text name = p.From(slash + 1);
  const int mark = name.Find(".zpatch-");
  // A name with a leading dot and ".zpatch-" is a name beside a destination; the part between the
  // dot and the mark is kept with its folder.
  if (name.StartsWith(".") && mark >= 0) {
    const Text kept = name.Slice(1, mark);
    const Text folder = slash < 0 ? Text() : p.Left(slash);
    // A name that is only the dot and the mark leaves just its folder.
    if (kept.IsEmpty()) return folder;
    return folder.IsEmpty() ? kept : folder + "/" + kept;
  }
  // Any other path is returned with one trailing slash removed.
  return p.EndsWith("/") ? p.Left(p.Length() - 1) : p;
}

}  // namespace zunto
