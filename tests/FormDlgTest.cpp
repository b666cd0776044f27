/*
 * Tests the yes/no/cancel dialog, the About box, the style sheets and the Help button against
 * windows built by CreateWindows over fake services. TDlgWindow gives each test its own services
 * and windows. WhenShown queues an action on the event loop so that it runs while a modal box is
 * up, after the call that shows the box has started blocking. Flags reads the main form's three
 * answer booleans, which each dialog test compares with the answer given. The Help test routes
 * file URLs to TUrlCatcher so that nothing reaches the desktop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>

#include "app/FormAbout.h"
#include "app/FormDlg.h"
#include "app/ProgramEntry.h"
#include "app/Styles.h"
#include "project/ProjectCommands.h"
#include "platform/QtPrompts.h"
#include "tests/Fixture.h"
#include "tests/QtPrinters.h"

namespace cantiva {
namespace {

// Member order matters: t is built before w because CreateWindows reads t.services, and m and dlg
// refer to windows that w holds.
struct TDlgWindow {
  test::TTestServices t;
  TWindows w = CreateWindows(t.services);
  TFormMain& m = *w.FormMain;
  TFormDlg& dlg = *w.FormDlg;
};

// Runs action once the modal box has come up.
void WhenShown(QWidget* box, std::function<void()> action) {
  // A zero-delay single shot fires only once the modal box's own event loop is running; box is the
  // context, so the call is dropped if box is destroyed first.
  QTimer::singleShot(0, box, [box, action] {
    if (!box->isVisible()) QTest::qWaitForWindowExposed(box, 1000);
    action();
  });
}

// Operator== and operator<< let EXPECT_EQ compare and print these; a Yes prints as {100}, since
// bools stream as 1 or 0.
struct TFlags {
  bool yes, no, cancel;
  bool operator==(const TFlags&) const = default;
};
std::ostream& operator<<(std::ostream& os, const TFlags& f) {
  return os << "{" << f.yes << f.no << f.cancel << "}";
}
TFlags Flags(const TFormMain& m) { return {m.DlgYes, m.DlgNo, m.DlgCancel}; }

TEST(FormDlg, LooksAsDesigned) {
  TDlgWindow x;
  EXPECT_EQ(x.dlg.windowTitle(), "Cantiva dialog");
  EXPECT_EQ(x.dlg.size(), QSize(460, 140));
  EXPECT_EQ(x.dlg.minimumSize(), x.dlg.maximumSize());
  EXPECT_FALSE(x.dlg.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(x.dlg.LblMsg->geometry(), QRect(10, 25, 440, 24));
  EXPECT_EQ(x.dlg.SpBtnYes->geometry(), QRect(100, 80, 60, 30));
  EXPECT_EQ(x.dlg.SpBtnNo->geometry(), QRect(200, 80, 60, 30));
  EXPECT_EQ(x.dlg.SpBtnCancel->geometry(), QRect(300, 80, 60, 30));
  EXPECT_EQ(x.dlg.SpBtnYes->text(), "Yes");
  EXPECT_EQ(x.dlg.SpBtnNo->text(), "No");
  EXPECT_EQ(x.dlg.SpBtnCancel->text(), "Cancel");
}

// The real box, driven with the mouse and the keyboard through the Qt prompts.
TEST(FormDlg, EachWayOfClosingTheRealBox) {
  TDlgWindow x;
  TQtPrompts prompts;
  prompts.SetParent(&x.m);
  // Question is routed to the real dialog's Ask, so prompts.Question below blocks in the modal box
  // until the case's action closes it.
  prompts.SetQuestionBox([&x](const QString& text) { return x.dlg.Ask(text); });
  struct Case {
    const char* name;
    std::function<void(TFormDlg&)> act;
    TAnswer answer;
    TFlags flags;
  };
  const Case cases[] = {
      {"Yes", [](TFormDlg& d) { QTest::mouseClick(d.SpBtnYes, Qt::LeftButton); }, TAnswer::Yes, {true, false, false}},
      {"No", [](TFormDlg& d) { QTest::mouseClick(d.SpBtnNo, Qt::LeftButton); }, TAnswer::No, {false, true, false}},
      {"Cancel", [](TFormDlg& d) { QTest::mouseClick(d.SpBtnCancel, Qt::LeftButton); }, TAnswer::Cancel, {false, false, true}},
      {"Enter on the focused Yes", [](TFormDlg& d) { QTest::keyClick(d.focusWidget(), Qt::Key_Return); }, TAnswer::Yes, {true, false, false}},
      {"Space on the focused Yes", [](TFormDlg& d) { QTest::keyClick(d.focusWidget(), Qt::Key_Space); }, TAnswer::Yes, {true, false, false}},
      {"Tab to No, Enter", [](TFormDlg& d) {
         QTest::keyClick(d.focusWidget(), Qt::Key_Tab);
         QTest::keyClick(d.focusWidget(), Qt::Key_Return);
       }, TAnswer::No, {false, true, false}},
      {"Escape", [](TFormDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }, TAnswer::None, {false, false, false}},
      {"window close", [](TFormDlg& d) { d.close(); }, TAnswer::None, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Whatever the last answer was, the next showing starts with none.
    x.m.DlgYes = x.m.DlgNo = x.m.DlgCancel = true;
    QString shownText;
    bool yesFocused = false;
    WhenShown(&x.dlg, [&] {
      shownText = x.dlg.LblMsg->text();
      yesFocused = x.dlg.focusWidget() == x.dlg.SpBtnYes;
      EXPECT_EQ(Flags(x.m), (TFlags{false, false, false}));
      c.act(x.dlg);
      // If an action that should answer leaves the box up, the test fails and clicks Cancel, so
      // Question returns instead of hanging.
      if (x.dlg.isVisible() && c.answer != TAnswer::None) {
        ADD_FAILURE() << "the box stayed up";
        x.dlg.SpBtnCancel->click();
      }
    });
    // Returns only after the queued action has closed the box.
    EXPECT_EQ(prompts.Question(QStringLiteral("Do you want to save changes to project untitled?")), c.answer);
    EXPECT_EQ(shownText, "Do you want to save changes to project untitled?");
    EXPECT_TRUE(yesFocused);
    EXPECT_EQ(Flags(x.m), c.flags);
    // Closing the box empties its label and hides it, whichever way it was closed.
    EXPECT_TRUE(x.dlg.LblMsg->text().isEmpty());
    EXPECT_FALSE(x.dlg.isVisible());
  }
}

// Every letter of a question is drawn inside the box, above the buttons: the
// ink of the shown label stays off its edges.
TEST(FormDlg, LongQuestionsKeepEveryLetter) {
  TDlgWindow x;
  const QString longName = QStringLiteral("A song with a rather long name that goes on and on and on.ctv");
  // A 74-character word with no space where the label could break it.
  const QString unbroken = QString(70, QLatin1Char('x')) + QStringLiteral(".ctv");
  const struct {
    QString text;
    bool oneLine;  // as designed; the others fit as the font allows
  } cases[] = {
      {SaveChangesQuestion(QString()), true},
      {DeleteQuestion(QStringLiteral("/home/u/Cantiva1/Demo song in B3m_4.ctv")), false},
      {DeleteQuestion(QStringLiteral("/p/") + longName), false},
      {DeleteQuestion(QStringLiteral("/p/") + unbroken), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    x.dlg.SetQuestion(c.text);
    x.dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&x.dlg));
    QLabel* l = x.dlg.LblMsg;
    EXPECT_EQ(l->text(), c.text);
    if (c.oneLine) {
      EXPECT_FALSE(l->wordWrap());
      EXPECT_EQ(l->geometry(), QRect(10, 25, 440, 24));
    }
    // The label must lie within the top 80 pixels, above the button row, which starts at y = 80.
    EXPECT_TRUE(QRect(0, 0, 460, 80).contains(l->geometry()));
    const QImage shot = x.dlg.grab().toImage();
    static int n = 0;
    // With GRABDIR set, each shot is saved as q0.png, q1.png and so on; n is static, so the
    // numbering carries across the cases.
    if (qEnvironmentVariableIsSet("GRABDIR")) shot.save(qEnvironmentVariable("GRABDIR") + QStringLiteral("/q%1.png").arg(n++));
    const QImage ink = shot.copy(l->geometry());
    // These are the bounds of the dark pixels (grey below 160) in the label's area; right stays at
    // -1 if nothing dark is found.
    int left = ink.width(), right = -1, top = ink.height(), bottom = -1;
    for (int y = 0; y < ink.height(); ++y)
      for (int xx = 0; xx < ink.width(); ++xx)
        if (qGray(ink.pixel(xx, y)) < 160) {
          left = std::min(left, xx);
          right = std::max(right, xx);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    ASSERT_GE(right, 0) << "nothing drawn";
    // Ink strictly inside the label on all four sides means that no letter was clipped at an edge.
    EXPECT_GT(left, 0);
    EXPECT_LT(right, ink.width() - 1);
    EXPECT_GT(top, 0);
    EXPECT_LT(bottom, ink.height() - 1);
    x.dlg.hide();
  }
}

// Through the seam, the asker finds the answer in the same three flags.
TEST(FormDlg, AskQuestionSetsTheAnswerFlags) {
  TDlgWindow x;
  const std::pair<TAnswer, TFlags> cases[] = {{TAnswer::Yes, {true, false, false}},
                                              {TAnswer::No, {false, true, false}},
                                              {TAnswer::Cancel, {false, false, true}},
                                              {TAnswer::None, {false, false, false}}};
  for (const auto& [answer, flags] : cases) {
    x.m.DlgYes = x.m.DlgNo = x.m.DlgCancel = true;
    // The fake answers without showing anything; AskQuestion must still map each answer onto the
    // flags, with None clearing all three.
    x.t.prompts.AnswerQuestion(answer);
    x.m.AskQuestion(QStringLiteral("q?"));
    EXPECT_EQ(Flags(x.m), flags);
  }
}

TEST(FormAbout, ShowsProductAndMaker) {
  TDlgWindow x;
  TFormAbout& about = *x.w.FormAbout;
  EXPECT_EQ(about.windowTitle(), "About");
  EXPECT_EQ(about.size(), QSize(330, 160));
  EXPECT_EQ(about.minimumSize(), about.maximumSize());
  EXPECT_EQ(about.LblProduct->text(), "Cantiva 1.1.1.0");
  for (QLabel* l : {about.LblMaker1, about.LblMaker2, about.LblMaker3}) EXPECT_FALSE(l->text().isEmpty());
  // The About button shows it modally; its close box ends it.
  bool shown = false;
  // The About button's click blocks while the modal box is up; the queued action records whether
  // it is visible and modal, then closes it so the click returns.
  WhenShown(&about, [&] {
    shown = about.isVisible() && about.isModal();
    about.close();
  });
  x.m.SpBtnAbout->click();
  EXPECT_TRUE(shown);
  EXPECT_FALSE(about.isVisible());
}

TEST(Styles, SixCompleteAndDistinctSheets) {
  const QStringList names = StyleNames();
  EXPECT_EQ(names, QStringList({"Default", "LightGray", "CopperDark", "NightDark", "Turquoise", "Coral"}));
  QStringList sheets;
  for (int i = 0; i < names.size(); ++i) {
    const QString s = StyleSheet(i);
    EXPECT_TRUE(s.contains("QPushButton")) << i;
    // An '@' left in a sheet marks a colour that was never filled in.
    EXPECT_FALSE(s.contains('@')) << "unfilled colour in " << names[i].toStdString();
    // Each sheet must differ from every earlier one.
    EXPECT_FALSE(sheets.contains(s)) << i;
    sheets << s;
  }
  EXPECT_TRUE(StyleSheet(-1).isEmpty());
  EXPECT_TRUE(StyleSheet(6).isEmpty());
}

TEST(Styles, DefaultDressesTheProgramOthersTheMainWindow) {
  TDlgWindow x;
  EXPECT_EQ(x.m.CBoxStyle->count(), 6);
  EXPECT_EQ(x.m.CBoxStyle->currentIndex(), 0);
  EXPECT_EQ(x.m.CBoxStyle->toolTip(), "Application style");
  EXPECT_EQ(qApp->styleSheet(), StyleSheet(0));
  // A choice other than Default goes onto the main window's central widget only; the application's
  // sheet stays StyleSheet(0).
  x.m.CBoxStyle->setCurrentIndex(3);  // NightDark, at once
  EXPECT_EQ(x.m.centralWidget()->styleSheet(), StyleSheet(3));
  EXPECT_EQ(qApp->styleSheet(), StyleSheet(0));
  // The other windows keep the program's style.
  x.m.SpBtnPlay->ensurePolished();
  // None of the other windows sits under the central widget, so its sheet does not reach them.
  for (QWidget* other : std::initializer_list<QWidget*>{x.w.FormAudio, x.w.FormDlg, x.w.FormAbout})
    EXPECT_FALSE(x.m.centralWidget()->isAncestorOf(other));
  // Default clears the central widget's own sheet rather than copying StyleSheet(0) onto it.
  x.m.CBoxStyle->setCurrentIndex(0);
  EXPECT_TRUE(x.m.centralWidget()->styleSheet().isEmpty());
  // An index out of range changes nothing.
  x.m.CBoxStyle->setCurrentIndex(5);
  x.m.CBoxStyle->setCurrentIndex(-1);
  EXPECT_EQ(x.m.centralWidget()->styleSheet(), StyleSheet(5));
}

// Catches what the desktop would be asked to open.
class TUrlCatcher : public QObject {
  Q_OBJECT
public:
  QList<QUrl> urls;
public slots:
  void Open(const QUrl& url) { urls << url; }
};

TEST(Help, OpensTheGuideOrSaysItIsMissing) {
  TDlgWindow x;
  TUrlCatcher catcher;
  // Routes file URLs to catcher.Open, so QDesktopServices sends them to the catcher rather than to
  // the desktop.
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
  const QString pdf = x.m.sAppDir + QStringLiteral("/CantivaQuickStart.pdf");

  // The guide is not yet in sAppDir: one message naming its path, and nothing opened.
  x.m.SpBtnHelp->click();
  EXPECT_TRUE(catcher.urls.isEmpty());
  ASSERT_EQ(x.t.prompts.Messages().size(), 1);
  EXPECT_TRUE(x.t.prompts.Messages()[0].contains(pdf));

  {
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Only a PDF header is written; the Help button needs only a file to exist at that path.
    f.write("%PDF-1.4\n");
  }
  x.t.prompts.Clear();
  x.m.SpBtnHelp->click();
  // The button and F1 each open the guide once, giving two equal URLs.
  x.m.FormKeyDown(Qt::Key_F1);  // F1 presses Help, also before start-up ends
  // The handler is removed before the checks, so the catcher is no longer registered while they
  // run.
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  EXPECT_EQ(catcher.urls, QList<QUrl>({QUrl::fromLocalFile(pdf), QUrl::fromLocalFile(pdf)}));
  EXPECT_TRUE(x.t.prompts.Messages().isEmpty());
  EXPECT_EQ(x.m.SpBtnHelp->toolTip(), "OpenHelpFile");
}

}  // namespace
}  // namespace cantiva

#include "FormDlgTest.moc"
