/*
 * Drives the main window's project commands (Open, Close, Save, Save as, Delete) end to end
 * against real files in the test's project folder, with answers queued in the fake prompts in
 * place of the boxes and file dialogs. TCmdWindow builds one window per case, writes a.ctv and
 * b.ctv, and offers helpers that read back what each file and the grid hold and which questions
 * and dialogs were shown. The table Seqs runs one command from a given starting state with its
 * answers queued in advance, and one parameterised test compares questions, messages, grid, flags
 * and the three files with the row. Further tests cover the extension rule, pending actions
 * dropped by a refused or failed save, deletes that miss or fail, commands while playing, what
 * Close resets, a save-close-open round trip, and names typed into the real Qt open dialog.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <unistd.h>

#include "app/DoneAnimation.h"
#include "app/MixerButton.h"
#include "app/ProgramEntry.h"
#include "midi/WaveTimer.h"
#include "platform/QtPrompts.h"
#include "project/ProjectCommands.h"
#include "project/ProjectFile.h"
#include "tests/Fixture.h"
#include "tests/QtPrinters.h"
#include "tests/RecordingMidiOut.h"

namespace cantiva {
namespace {

// The songs are told apart by the first cell of track 1: a.ctv holds "61",
// b.ctv "62", the edit in the window "63"; an empty song "0".
struct TCmdWindow {
  // Members are built in declaration order: the services first, then the windows made from them,
  // then the form reference into those windows; reordering them would hand CreateWindows unbuilt
  // services.
  test::TTestServices t;
  TWindows w = CreateWindows(t.services);
  TFormMain& m = *w.FormMain;
  // Put in place of the form's MIDI output by the constructor, so what a command sends can be read
  // back with Take.
  std::shared_ptr<test::TRecordingOut> out = std::make_shared<test::TRecordingOut>();

  // Every case starts untitled and unchanged, with the two songs on disk; ProjChange is cleared
  // last because the table test asserts it matches the row's starting state.
  TCmdWindow() {
    m.FMidiOut = out;
    WriteSong(File("a.ctv"), "61");
    WriteSong(File("b.ctv"), "62");
    m.ProjChange = false;
  }
  QString File(const QString& name) const { return t.services.paths.ProjectDir + QLatin1Char('/') + name; }
  static void WriteSong(const QString& path, const QString& cell) {
    TProjectData d;
    d.Grid.SetCells(0, 0, cell);
    TProjBuffer buffer;
    // The song is saved through the project file layer, not the window, so the files exist without
    // the window knowing them; a failed save marks the test failed.
    ASSERT_TRUE(SaveProject(buffer, d, path).Ok);
  }
  // The song a file holds, "-" when there is no such file.
  QString InFile(const QString& name) const {
    // A file that exists but does not load as a project reads "invalid", apart from a missing one.
    if (!QFileInfo::exists(File(name))) return QStringLiteral("-");
    TProjBuffer buffer;
    const TProjectLoad r = LoadProject(buffer, File(name));
    return r.Status == TLoadStatus::Loaded ? r.Data.Grid.Cells(0, 0) : QStringLiteral("invalid");
  }
  // Opens a song with no dialog: CloseProj with WillOpenProj set goes on to open sNewProjName. It
  // is called before any edit, so nothing is asked, and the assert checks the open took place.
  void OpenDirectly(const QString& name) {
    m.sNewProjName = File(name);
    m.WillOpenProj = true;
    m.CloseProj();
    ASSERT_EQ(m.sProjName, File(name));
  }
  void Edit() {
    m.StrGrid.SetCells(0, 0, QStringLiteral("63"));
    m.ProjChange = true;
  }
  QString Cell() const { return m.StrGrid.Cells(0, 0); }
  QString ProjFile() const { return m.sProjName.isEmpty() ? QString() : QFileInfo(m.sProjName).fileName(); }
  // Only the questions, in the order shown; plain messages and file dialogs are left out.
  QStringList Asked() const {
    QStringList l;
    for (const auto& s : t.prompts.ShownItems())
      if (s.kind == TFakePrompts::Shown::Question) l << s.text;
    return l;
  }
  // Open and save dialogs alike; compared with the number of file answers a row queued.
  int Dialogs() const {
    int n = 0;
    for (const auto& s : t.prompts.ShownItems())
      n += s.kind == TFakePrompts::Shown::OpenFile || s.kind == TFakePrompts::Shown::SaveFile;
    return n;
  }
};

const QString QSaveA = QStringLiteral("Do you want to save changes to project a.ctv?");
const QString QSaveU = QStringLiteral("Do you want to save changes to project untitled?");
const QString QReplB = QStringLiteral("Do you want to replace existing file b.ctv?");
const QString QDelA = QStringLiteral("Do you want to permanently delete project a.ctv?");

// SettingsOnly moves a mixer slider: that sets ProjChange, yet the rows expect Open and Close to
// ask nothing for it.
enum class TStart { Unchanged, Changed, SettingsOnly };
enum class TCmd { Open, Close, Delete, SaveAs, Save };
// None is a question box closed without a button; the rows show it leaves a pending open or close
// waiting, unlike Cancel.
constexpr TAnswer Y = TAnswer::Yes, N = TAnswer::No, C = TAnswer::Cancel, X = TAnswer::None;

// The fields up to "Afterwards" set up a case; the rest must hold once its one command has run.
struct TSeq {
  const char* name;
  bool named;  // a.ctv is open
  TStart start;
  TCmd cmd;
  // Names relative to the project folder, answered in the order the dialogs appear: {"b.ctv",
  // "c.ctv"} answers Open's dialog and then the Save as that the Yes leads to.
  std::vector<QString> files;  // the dialogs' answers, "" cancels
  std::vector<TAnswer> answers;
  // Afterwards:
  QStringList asked;
  QStringList messages;
  QString cell, projFile;
  // willOpen and willClose are the pending open and close still set, waiting for an answer.
  bool projChange, willOpen, willClose;
  QString a, b, c;  // what a.ctv, b.ctv and c.ctv hold
};

// Worked row: "open changed Yes saves first" starts on a.ctv with the edit 63, answers Open's
// dialog with b.ctv and the save question with Yes; afterwards a.ctv holds 63 and the window shows
// b.ctv's 62, unchanged.
const TSeq Seqs[] = {
    // Open b.ctv.
    {"open unchanged", true, TStart::Unchanged, TCmd::Open, {"b.ctv"}, {}, {}, {}, "62", "b.ctv", false, false, false, "61", "62", "-"},
    {"open changed Yes saves first", true, TStart::Changed, TCmd::Open, {"b.ctv"}, {Y}, {QSaveA}, {}, "62", "b.ctv", false, false, false, "63", "62", "-"},
    {"open changed No", true, TStart::Changed, TCmd::Open, {"b.ctv"}, {N}, {QSaveA}, {}, "62", "b.ctv", false, false, false, "61", "62", "-"},
    {"open changed Cancel keeps the song", true, TStart::Changed, TCmd::Open, {"b.ctv"}, {C}, {QSaveA}, {}, "63", "a.ctv", true, false, false, "61", "62", "-"},
    {"open changed box closed: open stays pending", true, TStart::Changed, TCmd::Open, {"b.ctv"}, {X}, {QSaveA}, {}, "63", "a.ctv", true, true, false, "61", "62", "-"},
    {"open with only settings changed asks nothing", false, TStart::SettingsOnly, TCmd::Open, {"b.ctv"}, {}, {}, {}, "62", "b.ctv", false, false, false, "61", "62", "-"},
    {"open untitled Yes saves as", false, TStart::Changed, TCmd::Open, {"b.ctv", "c.ctv"}, {Y}, {QSaveU}, {}, "62", "b.ctv", false, false, false, "61", "62", "63"},
    {"open untitled Yes, save as cancelled", false, TStart::Changed, TCmd::Open, {"b.ctv", ""}, {Y}, {QSaveU}, {}, "63", "", true, false, false, "61", "62", "-"},
    {"open untitled Yes, replace No", false, TStart::Changed, TCmd::Open, {"b.ctv", "b.ctv"}, {Y, N}, {QSaveU, QReplB}, {}, "63", "", true, false, false, "61", "62", "-"},
    {"open the open file again re-reads it", true, TStart::Changed, TCmd::Open, {"a.ctv"}, {N}, {QSaveA}, {}, "61", "a.ctv", false, false, false, "61", "62", "-"},
    {"open a missing file", true, TStart::Changed, TCmd::Open, {"zz.ctv"}, {}, {}, {TxtProjectNotExists}, "63", "a.ctv", true, false, false, "61", "62", "-"},
    {"open another extension takes the .ctv", true, TStart::Unchanged, TCmd::Open, {"b.txt"}, {}, {}, {}, "62", "b.ctv", false, false, false, "61", "62", "-"},
    {"open cancelled", true, TStart::Changed, TCmd::Open, {""}, {}, {}, {}, "63", "a.ctv", true, false, false, "61", "62", "-"},
    // Close.
    {"close unchanged", true, TStart::Unchanged, TCmd::Close, {}, {}, {}, {}, "0", "", false, false, false, "61", "62", "-"},
    {"close changed Yes", true, TStart::Changed, TCmd::Close, {}, {Y}, {QSaveA}, {}, "0", "", false, false, false, "63", "62", "-"},
    {"close changed No", true, TStart::Changed, TCmd::Close, {}, {N}, {QSaveA}, {}, "0", "", false, false, false, "61", "62", "-"},
    {"close changed Cancel", true, TStart::Changed, TCmd::Close, {}, {C}, {QSaveA}, {}, "63", "a.ctv", true, false, false, "61", "62", "-"},
    {"close changed box closed: close stays pending", true, TStart::Changed, TCmd::Close, {}, {X}, {QSaveA}, {}, "63", "a.ctv", true, false, true, "61", "62", "-"},
    {"close untitled Yes saves as", false, TStart::Changed, TCmd::Close, {"c"}, {Y}, {QSaveU}, {}, "0", "", false, false, false, "61", "62", "63"},
    {"close with only settings changed", false, TStart::SettingsOnly, TCmd::Close, {}, {}, {}, {}, "0", "", false, false, false, "61", "62", "-"},
    // Save as onto the existing b.ctv, and onto a new name.
    {"save as replace Yes", true, TStart::Changed, TCmd::SaveAs, {"b.ctv"}, {Y}, {QReplB}, {}, "63", "b.ctv", false, false, false, "61", "63", "-"},
    {"save as replace No", true, TStart::Changed, TCmd::SaveAs, {"b.ctv"}, {N}, {QReplB}, {}, "63", "a.ctv", true, false, false, "61", "62", "-"},
    {"save as replace Cancel", true, TStart::Changed, TCmd::SaveAs, {"b.ctv"}, {C}, {QReplB}, {}, "63", "a.ctv", true, false, false, "61", "62", "-"},
    {"save as replace box closed", true, TStart::Changed, TCmd::SaveAs, {"b.ctv"}, {X}, {QReplB}, {}, "63", "a.ctv", true, false, false, "61", "62", "-"},
    {"save as cancelled", true, TStart::Changed, TCmd::SaveAs, {""}, {}, {}, {}, "63", "a.ctv", true, false, false, "61", "62", "-"},
    {"save as a new name without extension", true, TStart::Changed, TCmd::SaveAs, {"c"}, {}, {}, {}, "63", "c.ctv", false, false, false, "61", "62", "63"},
    // Save.
    {"save named", true, TStart::Changed, TCmd::Save, {}, {}, {}, {}, "63", "a.ctv", false, false, false, "63", "62", "-"},
    {"save untitled is save as", false, TStart::Changed, TCmd::Save, {"c.txt"}, {}, {}, {}, "63", "c.ctv", false, false, false, "61", "62", "63"},
    // Delete a.ctv.
    {"delete Yes", true, TStart::Changed, TCmd::Delete, {}, {Y}, {QDelA}, {}, "0", "", false, false, false, "-", "62", "-"},
    {"delete No", true, TStart::Changed, TCmd::Delete, {}, {N}, {QDelA}, {}, "63", "a.ctv", true, false, false, "61", "62", "-"},
    {"delete Cancel", true, TStart::Changed, TCmd::Delete, {}, {C}, {QDelA}, {}, "63", "a.ctv", true, false, false, "61", "62", "-"},
    {"delete untitled", false, TStart::Changed, TCmd::Delete, {}, {}, {}, {TxtNoProjectLoaded}, "63", "", true, false, false, "61", "62", "-"},
};

// Failure output shows just the row's name instead of a byte dump of the struct.
void PrintTo(const TSeq& s, std::ostream* os) { *os << s.name; }

class ProjectCommandSeq : public testing::TestWithParam<TSeq> {};

TEST_P(ProjectCommandSeq, FilesFlagsAndQuestions) {
  const TSeq& s = GetParam();
  TCmdWindow x;
  if (s.named) x.OpenDirectly("a.ctv");
  if (s.start == TStart::Changed) x.Edit();
  // Index 3 is a track number; moving its slider alone marks the project changed, as the next line
  // asserts.
  if (s.start == TStart::SettingsOnly) x.m.TrackBarVol[3]->setValue(-50);
  ASSERT_EQ(x.m.ProjChange, s.start != TStart::Unchanged);
  // Clears what set-up showed, such as OpenDirectly's open, so Asked and Dialogs count only the
  // command's own boxes.
  x.t.prompts.Clear();
  // An empty answer stays empty, which cancels the dialog, instead of becoming the folder's path.
  for (const QString& f : s.files) x.t.prompts.AnswerFile(f.isEmpty() ? f : x.File(f));
  for (TAnswer a : s.answers) x.t.prompts.AnswerQuestion(a);

  switch (s.cmd) {
    case TCmd::Open: x.m.SpBtnOpenProj->click(); break;
    case TCmd::Close: x.m.SpBtnCloseProj->click(); break;
    case TCmd::Delete: x.m.SpBtnDeleteProj->click(); break;
    // Save as is reached by a mouse click on the project panel, not by a button.
    case TCmd::SaveAs: QTest::mouseClick(x.m.PanelProj2, Qt::LeftButton); break;
    // The Save button is enabled first, since clicking a disabled Qt button does nothing.
    case TCmd::Save: x.m.SpBtnSaveProj->setEnabled(true); x.m.SpBtnSaveProj->click(); break;
  }

  EXPECT_EQ(x.Asked(), s.asked);
  EXPECT_EQ(x.t.prompts.Messages(), s.messages);
  EXPECT_EQ(x.Dialogs(), static_cast<int>(s.files.size()));
  EXPECT_EQ(x.Cell(), s.cell);
  EXPECT_EQ(x.ProjFile(), s.projFile);
  EXPECT_EQ(x.m.LblProj->text(), s.projFile.isEmpty() ? QString("Project:") : "Project: " + s.projFile);
  EXPECT_EQ(x.m.ProjChange, s.projChange);
  EXPECT_EQ(x.m.WillOpenProj, s.willOpen);
  // A pending open must carry its file name and a dropped one must have it cleared; the two never
  // disagree.
  EXPECT_EQ(x.m.sNewProjName.isEmpty(), !s.willOpen);
  EXPECT_EQ(x.m.WillCloseProj, s.willClose);
  // Each answer flag must be cleared once its question has been dealt with.
  EXPECT_FALSE(x.m.DlgYes || x.m.DlgNo || x.m.DlgCancel) << "an answer was left set";
  EXPECT_EQ(x.InFile("a.ctv"), s.a);
  EXPECT_EQ(x.InFile("b.ctv"), s.b);
  EXPECT_EQ(x.InFile("c.ctv"), s.c);

  // Nothing lost: changes leave the window only after a Yes or a No.
  if (s.start == TStart::Changed) {
    // The rule across every Changed row: the edit 63 is either still in the window as a change or
    // written to one of the files.
    const bool kept = x.Cell() == "63" && x.m.ProjChange;
    const bool saved = x.InFile("a.ctv") == "63" || x.InFile("b.ctv") == "63" || x.InFile("c.ctv") == "63";
    const auto said = [&](TAnswer a) { return std::find(s.answers.begin(), s.answers.end(), a) != s.answers.end(); };
    // Only a No, or a Yes to Delete, may throw the edit away; every other path, None and a
    // cancelled dialog included, must keep it somewhere.
    if (!said(N) && !(s.cmd == TCmd::Delete && said(Y))) EXPECT_TRUE(kept || saved);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ProjectCommandSeq, testing::ValuesIn(Seqs), [](const auto& info) {
  std::string n;
  // Test names may hold only letters, digits and underscores, so "open changed Yes saves first"
  // becomes open_changed_Yes_saves_first.
  for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

TEST(ProjectCommands, ProjectExtensionAndQuestionTexts) {
  // In these pairs the last extension of the file name, never of a folder, gives way to .ctv; .ctv
  // in any letter case is kept; a name that starts with a dot counts as having no extension, and a
  // trailing dot is replaced.
  const std::pair<const char*, const char*> names[] = {
      {"/p/song", "/p/song.ctv"},         {"/p/song.txt", "/p/song.ctv"},
      {"/p/song.ctv", "/p/song.ctv"},     {"/p/Song.CTV", "/p/Song.CTV"},
      {"/p/a.b.mid", "/p/a.b.ctv"},       {"/p.d/song", "/p.d/song.ctv"},
      {"/p/.song", "/p/.song.ctv"},       {"/p/song.", "/p/song.ctv"},
  };
  for (const auto& [in, want] : names) EXPECT_EQ(WithProjectExtension(in), want) << in;
  // An empty name asks about "untitled"; otherwise the question names the file without its folder.
  EXPECT_EQ(SaveChangesQuestion(""), "Do you want to save changes to project untitled?");
  EXPECT_EQ(SaveChangesQuestion("/x/My song.ctv"), "Do you want to save changes to project My song.ctv?");
}

// Save as, cancelled or refused, gives up every close and open that waited,
// the program's close included.
TEST(ProjectCommands, RefusedSaveAsDropsEveryPendingAction) {
  // The cancelled dialog is tried only with N, since no question follows it; that makes four runs:
  // No, Cancel, box closed, dialog cancelled.
  for (const TAnswer answer : {N, C, X}) {
    for (const bool cancelDialog : {false, true}) {
      if (cancelDialog && answer != N) continue;
      TCmdWindow x;
      x.Edit();
      x.m.WillOpenProj = true;
      x.m.sNewProjName = x.File("b.ctv");
      x.m.WillCloseProj = true;
      x.m.WillCloseApp = true;
      x.t.prompts.AnswerFile(cancelDialog ? QString() : x.File("b.ctv"));
      if (!cancelDialog) x.t.prompts.AnswerQuestion(answer);
      x.m.SaveProjAs();
      // Only a box closed with None keeps the pending actions; a No, a Cancel or a cancelled
      // dialog drops all three.
      const bool dropped = cancelDialog || answer != X;
      EXPECT_EQ(x.m.WillOpenProj, !dropped);
      EXPECT_EQ(x.m.WillCloseProj, !dropped);
      EXPECT_EQ(x.m.WillCloseApp.load(), !dropped);
      // In every run b.ctv keeps its song and the edit stays in the window.
      EXPECT_EQ(x.InFile("b.ctv"), "62");
      EXPECT_EQ(x.Cell(), "63");
    }
  }
}

TEST(ProjectCommands, DeleteRemovesOnlyTheChosenFile) {
  TCmdWindow x;
  // Names that differ from a.ctv by a suffix, an extension or letter case must survive its
  // deletion.
  for (const char* other : {"a.ctv.bak", "a.txt", "A.ctv"}) TCmdWindow::WriteSong(x.File(other), "9");
  x.OpenDirectly("a.ctv");
  x.t.prompts.AnswerQuestion(Y);
  x.m.SpBtnDeleteProjClick();
  QStringList left = QDir(x.t.services.paths.ProjectDir).entryList(QDir::Files, QDir::Name);
  EXPECT_EQ(left, QStringList({"A.ctv", "a.ctv.bak", "a.txt", "b.ctv"}));
  // Deleting a project whose file is already gone skips the file.
  x.OpenDirectly("b.ctv");
  QFile::remove(x.File("b.ctv"));
  x.t.prompts.AnswerQuestion(Y);
  x.m.SpBtnDeleteProjClick();
  EXPECT_TRUE(x.m.sProjName.isEmpty());
  EXPECT_EQ(QDir(x.t.services.paths.ProjectDir).entryList(QDir::Files).size(), 3);
}

// A file that cannot be deleted is reported, and the song keeps its notes,
// its name and its changes. (A read-only folder stops no one running as root.)
TEST(ProjectCommands, DeleteThatFailsKeepsTheSong) {
  for (const bool readOnlyFolder : {false, true}) {
    // Root ignores the folder's permissions, so the read-only case could not fail there and is
    // skipped.
    if (readOnlyFolder && geteuid() == 0) continue;
    SCOPED_TRACE(readOnlyFolder ? "read-only folder" : "a folder in the file's place");
    TCmdWindow x;
    const QString dir = x.File("songs");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString song = dir + "/a.ctv";
    if (readOnlyFolder) {
      TCmdWindow::WriteSong(song, "61");
    } else {
      // A folder named like the song, with something inside, cannot be removed as a file.
      ASSERT_TRUE(QDir().mkpath(song + "/inside"));
    }
    // The project's name and label are set by hand, since the folder case cannot be opened as a
    // song.
    x.m.sProjName = song;
    x.m.LblProj->setText("Project: a.ctv");
    x.Edit();
    if (readOnlyFolder) QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    x.t.prompts.AnswerQuestion(Y);
    x.m.SpBtnDeleteProjClick();
    // Write permission comes back before any assertion, so the folder stays removable even when an
    // assertion below ends the pass.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    ASSERT_EQ(x.t.prompts.Messages().size(), 1);
    const QString message = x.t.prompts.Messages()[0];
    EXPECT_TRUE(message.startsWith("The project file could not be deleted: ")) << message.toStdString();
    // The message must carry a reason after its fixed text, not the text alone.
    EXPECT_GT(message.size(), QString("The project file could not be deleted: ").size());
    EXPECT_TRUE(QFileInfo::exists(song));
    EXPECT_EQ(x.m.sProjName, song);
    EXPECT_EQ(x.m.LblProj->text(), "Project: a.ctv");
    EXPECT_EQ(x.Cell(), "63");
    EXPECT_TRUE(x.m.ProjChange);
  }
}

// A save that fails while an open or a close of the project waits on it
// gives that up: the song stays, and a later save neither opens the other
// project nor empties the song.
TEST(ProjectCommands, FailedSaveGivesUpTheWaitingOpenOrClose) {
  for (const TCmd cmd : {TCmd::Open, TCmd::Close}) {
    SCOPED_TRACE(cmd == TCmd::Open ? "open" : "close");
    TCmdWindow x;
    x.OpenDirectly("a.ctv");
    x.Edit();
    ASSERT_TRUE(QFile::remove(x.File("a.ctv")));
    // With a folder in its place, the Yes-save to a.ctv fails, and the message names that path.
    ASSERT_TRUE(QDir().mkpath(x.File("a.ctv")));  // a folder in the file's place
    x.t.prompts.Clear();
    if (cmd == TCmd::Open) x.t.prompts.AnswerFile(x.File("b.ctv"));
    x.t.prompts.AnswerQuestion(Y);
    if (cmd == TCmd::Open)
      x.m.SpBtnOpenProjClick();
    else
      x.m.SpBtnCloseProjClick();

    EXPECT_EQ(x.Asked(), QStringList{QSaveA});
    ASSERT_EQ(x.t.prompts.Messages().size(), 1);
    EXPECT_TRUE(x.t.prompts.Messages()[0].contains(x.File("a.ctv")));
    EXPECT_EQ(x.Cell(), "63");
    EXPECT_EQ(x.ProjFile(), "a.ctv");
    EXPECT_TRUE(x.m.ProjChange);
    // The pending open and its file name are both cleared, so nothing acts on them at the next
    // save.
    EXPECT_FALSE(x.m.WillOpenProj);
    EXPECT_TRUE(x.m.sNewProjName.isEmpty());
    EXPECT_FALSE(x.m.WillCloseProj);

    // The folder is moved away and the song saved: only the save happens.
    ASSERT_TRUE(QDir(x.File("a.ctv")).removeRecursively());
    // With the folder gone the same Save writes 63 and the window stays on a.ctv; a kept open
    // would have shown b.ctv's 62, and a kept close would have emptied the grid.
    x.m.SpBtnSaveProjClick();
    EXPECT_EQ(x.InFile("a.ctv"), "63");
    EXPECT_EQ(x.Cell(), "63");
    EXPECT_EQ(x.ProjFile(), "a.ctv");
    EXPECT_FALSE(x.m.ProjChange);
  }
}

// While the song plays, Open and Delete stop it first and then ask; Close
// empties the song and the clock plays on, silently.
TEST(ProjectCommands, WhilePlaying) {
  {
    TCmdWindow x;
    x.OpenDirectly("a.ctv");
    x.Edit();
    x.m.SpBtnPlayClick();
    // TimerBPM being enabled is how these cases tell the song is playing.
    ASSERT_TRUE(x.m.TimerBPM->Enabled());
    x.t.prompts.AnswerFile(x.File("b.ctv"));
    x.t.prompts.AnswerQuestion(Y);
    x.m.SpBtnOpenProjClick();
    // Open stopped the song before its question: the timer is off and Stop shows pressed.
    EXPECT_FALSE(x.m.TimerBPM->Enabled());
    EXPECT_TRUE(x.m.SpBtnStop->isChecked());
    EXPECT_EQ(x.Asked(), QStringList{QSaveA});
    EXPECT_EQ(x.InFile("a.ctv"), "63");
    EXPECT_EQ(x.Cell(), "62");
  }
  {
    TCmdWindow x;
    x.OpenDirectly("a.ctv");
    x.m.SpBtnPlayClick();
    x.m.SpBtnCloseProjClick();
    // Close leaves the timer running over an empty grid; the block stops it before the window
    // goes.
    EXPECT_TRUE(x.m.TimerBPM->Enabled());
    EXPECT_EQ(x.Cell(), "0");
    x.m.SpBtnStopClick();
  }
  {
    TCmdWindow x;
    x.OpenDirectly("a.ctv");
    x.Edit();
    x.m.SpBtnPlayClick();
    x.m.SpBtnPauseClick();
    x.t.prompts.AnswerQuestion(Y);
    x.m.SpBtnDeleteProjClick();
    EXPECT_FALSE(x.m.TimerBPM->Enabled());
    // Delete from a pause ends the pause as well as the play.
    EXPECT_FALSE(x.m.Paused);
    EXPECT_EQ(x.InFile("a.ctv"), "-");
    EXPECT_EQ(x.Cell(), "0");
    EXPECT_TRUE(x.t.prompts.Messages().isEmpty());
  }
}

TEST(ProjectCommands, CloseProjLeavesAnEmptyUntitledSong) {
  TCmdWindow x;
  TFormMain& m = x.m;
  x.OpenDirectly("a.ctv");
  // Column t - 1 holds track t; each track's last stored row is filled, so an empty grid
  // afterwards shows Close cleared every track to its end.
  for (int t = 1; t <= 12; ++t) m.StrGrid.SetCells(t - 1, StoredRows(t) - 1, "1");
  m.SpBtnSolo[3]->click();
  m.SpBtnMute[7]->click();
  m.FormAudio->SpBtnMuteA->click();
  m.FormAudio->TrackBarAVol->setValue(5000);
  m.TrackBarVol[2]->setValue(-20);
  m.CBoxInstrTr[2]->setCurrentIndex(40);
  m.CBoxDrum[6]->setCurrentIndex(3);
  m.SpBtnTrack[3]->click();
  m.UpDownBPM->setValue(120);
  m.SpBtnRptClick();
  m.iChPan[2] = 10;
  m.iChMod[4] = 90;
  m.ColorBox3->SetColor(0xFF00FF00u);
  m.ProgrBarSeqPlay->setValue(40);
  // Drops the MIDI sent so far, so the count below holds only what CloseProj sends.
  x.out->Take();

  m.CloseProj();

  EXPECT_TRUE(m.StrGrid == TStrGrid{});
  EXPECT_TRUE(m.sProjName.isEmpty());
  EXPECT_EQ(m.LblProj->text(), "Project:");
  for (int t = 1; t <= 12; ++t) {
    EXPECT_EQ(m.SpBtnSolo[t]->ImageIndex(), TMixImage::SoloOff) << t;
    EXPECT_EQ(m.SpBtnMute[t]->ImageIndex(), TMixImage::MuteOff) << t;
    // Each track's volume slider goes to -126 and its stored volume to the negation, 126.
    EXPECT_EQ(m.TrackBarVol[t]->value(), -126) << t;
    EXPECT_EQ(m.TrVol[t], 126) << t;
  }
  EXPECT_EQ(m.FormAudio->SpBtnMuteA->ImageIndex(), TMixImage::MuteOff);
  EXPECT_EQ(m.FormAudio->TrackBarAVol->value(), 2000);
  EXPECT_TRUE(m.SpBtnTrack[1]->isChecked());
  EXPECT_DOUBLE_EQ(m.UpDownBPM->value(), 80.0);
  EXPECT_EQ(m.RptTag, 0);
  EXPECT_EQ(m.SpBtnRpt->text(), "PlayLength");
  EXPECT_EQ(m.iChPan[2], 63);
  EXPECT_EQ(m.iChMod[4], 0);
  EXPECT_EQ(m.ProgrBarSeqPlay->value(), 0);
  // Every colour box, whichever was changed, returns to light grey.
  for (TColorBox* b : m.ColorBoxes()) EXPECT_EQ(b->Color(), clLightGrey);
  EXPECT_FALSE(m.ProjChange);
  // Instruments and drum keys stay.
  EXPECT_EQ(m.CBoxInstrTr[2]->currentIndex(), 40);
  EXPECT_EQ(m.CBoxDrum[6]->currentIndex(), 3);
  // All Notes Off went out on the sixteen channels.
  int notesOff = 0;
  // An All Notes Off is a three-byte Control Change (status 0xB0 to 0xBF) with controller 123; at
  // least one per channel is expected.
  for (const auto& msg : x.out->Take())
    notesOff += msg.bytes.size() == 3 && (msg.bytes[0] & 0xF0) == 0xB0 && msg.bytes[1] == 123;
  EXPECT_GE(notesOff, 16);
}

// A user saves a song, closes it and opens it again: the same song is back.
TEST(ProjectCommands, SaveCloseOpenGivesTheSameSong) {
  TCmdWindow x;
  TFormMain& m = x.m;
  m.SpBtnMelClick();
  m.SpBtnPickClick();
  for (int r = 0; r < 192; r += 8) m.StrGrid.SetCells(4, r, "1");
  m.CBoxInstrTr[1]->setCurrentIndex(73);
  m.UpDownBPM->setValue(104);
  m.TrackBarVol[5]->setValue(-90);
  // A copy of the grid as set, to compare with the reopened song.
  const TStrGrid song = m.StrGrid;
  m.StartupDone = true;
  m.SpBtnSaveProj->setEnabled(true);
  x.t.prompts.AnswerFile(x.File("mine"));
  // F9 on an untitled song opens Save as; the answer "mine" comes back as mine.ctv.
  m.FormKeyDown(Qt::Key_F9);  // untitled: F9 is Save as
  EXPECT_EQ(m.LblProj->text(), "Project: mine.ctv");
  m.SpBtnCloseProj->click();
  // Close asks nothing, since the save left the song unchanged.
  EXPECT_TRUE(x.Asked().isEmpty());
  EXPECT_TRUE(m.StrGrid == TStrGrid{});
  // The instrument is reset before the open, so a 73 read back can only come from the file.
  m.CBoxInstrTr[1]->setCurrentIndex(0);
  x.t.prompts.AnswerFile(x.File("mine.ctv"));
  m.SpBtnOpenProj->click();
  EXPECT_TRUE(m.StrGrid == song);
  EXPECT_EQ(m.CBoxInstrTr[1]->currentIndex(), 73);
  EXPECT_DOUBLE_EQ(m.UpDownBPM->value(), 104.0);
  EXPECT_EQ(m.TrackBarVol[5]->value(), -90);
  EXPECT_EQ(m.sProjName, x.File("mine.ctv"));
  EXPECT_FALSE(m.ProjChange);
  // A named song saves in place with the button and F9.
  m.StrGrid.SetCells(0, 0, "70");
  m.ProjChange = true;
  m.SpBtnSaveProj->click();
  EXPECT_EQ(x.InFile("mine.ctv"), "70");
  // ProjChange stays false after the button's save, yet F9 still writes 71 to the named file.
  m.StrGrid.SetCells(0, 0, "71");
  m.FormKeyDown(Qt::Key_F9);
  EXPECT_EQ(x.InFile("mine.ctv"), "71");
  // Two dialogs in all, Save as and the open; the in-place saves show none.
  EXPECT_EQ(x.Dialogs(), 2);
  EXPECT_TRUE(x.t.prompts.Messages().isEmpty()) << x.t.prompts.Messages().join("|").toStdString();
}

// The boxes of the fake, the open dialog of the real program.
struct TRealOpenPrompts final : Prompts {
  // Held by reference, so what the fake records stays readable through the test's own prompts.
  TFakePrompts& fake;
  TQtPrompts real;
  explicit TRealOpenPrompts(TFakePrompts& f) : fake(f) {}
  void Message(const QString& text) override { fake.Message(text); }
  void Notification(const QString& title) override { fake.Notification(title); }
  TAnswer Question(const QString& text) override { return fake.Question(text); }
  // Only the open dialog is the real Qt one; every other box goes to the fake and takes its queued
  // answers.
  QString OpenFile(const QString& t, const QString& f, const QString& x) override { return real.OpenFile(t, f, x); }
  QString SaveFile(const QString& t, const QString& f, const QString& x, const QString& s) override {
    return fake.SaveFile(t, f, x, s);
  }
};

// A name typed into the real open dialog, whether or not it exists, comes
// back to Open's own rules: ".ctv" added, "Project file not exists!" when
// even that is missing. The dialog opens in the project folder with its filter.
TEST(ProjectCommandsTest, TypedNamesInTheRealOpenDialogReachOpensRules) {
  struct TRow {
    const char* typed;
    QString cell, projFile;
    QStringList messages;
  };
  // "zz" exists neither as typed nor with .ctv, so the untitled empty song stays and the one
  // message is shown.
  const TRow rows[] = {
      {"b", "62", "b.ctv", {}},
      {"b.txt", "62", "b.ctv", {}},
      {"b.ctv", "62", "b.ctv", {}},
      {"zz", "0", "", {TxtProjectNotExists}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.typed);
    TCmdWindow x;
    TRealOpenPrompts prompts(x.t.prompts);
    prompts.real.SetParent(&x.m);
    // The window's prompts are swapped for the mixed set for this one open.
    x.m.Svc.prompts = &prompts;
    bool shown = false;
    // The zero-delay timer fires inside the modal dialog's own event loop once the click below has
    // shown it; with no dialog the lambda returns and shown stays false.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      shown = true;
      EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(x.t.services.paths.ProjectDir).canonicalPath());
      EXPECT_EQ(dialog->nameFilters(), QStringList{ProjectFileFilter});
      // Looked up by object name in Qt's own file dialog; if the field or the Open button is
      // missing, the dialog is rejected so the click below returns.
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      if (!name || !buttons || !buttons->button(QDialogButtonBox::Open)) {
        ADD_FAILURE() << "no name field or Open button";
        dialog->reject();
        return;
      }
      QTest::keyClicks(name, QString::fromLatin1(row.typed));
      // Typing opens the completer's list, which would take the mouse click meant for Open.
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();  // the completer's list
      QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
      // A dialog still showing refused the name; rejecting it ends the modal loop so the test does
      // not hang.
      if (dialog->isVisible()) {
        ADD_FAILURE() << "the dialog refused the name";
        dialog->reject();
      }
    });
    x.m.SpBtnOpenProj->click();
    // Restored at once: the mixed prompts live only for this loop pass, and the window would
    // otherwise keep pointing at them.
    x.m.Svc.prompts = &x.t.prompts;
    EXPECT_TRUE(shown);
    EXPECT_EQ(x.Cell(), row.cell);
    EXPECT_EQ(x.ProjFile(), row.projFile);
    EXPECT_EQ(x.t.prompts.Messages(), row.messages);
  }
}

}  // namespace
}  // namespace cantiva

