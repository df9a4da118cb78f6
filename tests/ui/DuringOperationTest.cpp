// What reaches the window while an operation keeps its thread: the window system's painting
// and nothing of the user's, neither during the run nor replayed after it.

#include <QExposeEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>
#include <QWindow>

#include "MainFormFixture.h"
#include "bootloader/WaitHook.h"

namespace morvane::testing {
namespace {

// Calls back at every paint of one control.
class PaintWatch final : public QObject {
 public:
  PaintWatch(QWidget* control, std::function<void()> onPaint) : onPaint_(std::move(onPaint)) {
    control->installEventFilter(this);
  }
  int Count() const { return count_; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++count_;
      if (onPaint_) onPaint_();
    }
    return false;
  }

 private:
  std::function<void()> onPaint_;
  int count_ = 0;
};

class DuringOperationTest : public MainFormTest {
 protected:
  // A small flash and 115200 Bd keep the runs short; the image is named in the settings.
  void SetUp() override {
    MainFormTest::SetUp();
    for (size_t i = 0; i < image_.size(); ++i) image_[i] = static_cast<uint8_t>(i * 5 + 1);
    const std::string image = Write("fw.hex", IntelHex(image_));
    std::string config = Config(115200, 1, 1, 4, "", image);
    config.replace(config.find("FLENG   262144"), 14, "FLENG   4096");
    Write("default.cfp", config);
  }

  TMainForm& StartDrawn() {
    TMainForm& form = Start();
    BackInTheEventLoop();  // the first painting is done
    return form;
  }

  // Runs act once, at the first repaint of the status bar after button was pressed: the
  // operation that its click starts is then under way.
  void WhileRunning(const char* button, std::function<void()> act) {
    auto state = std::make_shared<int>(0);  // 1 pressed, 2 acted
    QObject::connect(Find<QAbstractButton>(button), &QAbstractButton::pressed,
                     [state] { *state = std::max(*state, 1); });
    watch_ = std::make_unique<PaintWatch>(Find<QWidget>("StaBar"), [act, state] {
      if (*state != 1) return;
      *state = 2;
      act();
    });
  }

  // Input as the toolkit queues it while the thread is busy.
  void PostClick(const char* name, bool twice = false) {
    QWidget* button = Find<QWidget>(name);
    const QPointF at(button->width() / 2.0, button->height() / 2.0);
    const QPointF global = button->mapToGlobal(at);
    const auto post = [&](QEvent::Type type, Qt::MouseButtons buttons) {
      QCoreApplication::postEvent(
          button, new QMouseEvent(type, at, global, Qt::LeftButton, buttons, Qt::NoModifier));
    };
    post(QEvent::MouseButtonPress, Qt::LeftButton);
    post(QEvent::MouseButtonRelease, Qt::NoButton);
    if (!twice) return;
    post(QEvent::MouseButtonDblClick, Qt::LeftButton);
    post(QEvent::MouseButtonRelease, Qt::NoButton);
  }
  void PostSpace(const char* name) {
    QWidget* button = Find<QWidget>(name);
    QCoreApplication::postEvent(button,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier));
    QCoreApplication::postEvent(button,
                                new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier));
  }

  // The handler has returned: the event loop delivers what waits.
  static void BackInTheEventLoop() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  bool ChipHoldsImage() const {
    return std::equal(image_.begin(), image_.end(), chip_->Flash().begin());
  }

  std::vector<uint8_t> image_ = std::vector<uint8_t>(0x300);
  std::unique_ptr<PaintWatch> watch_;
};

// The test's clock, which also runs an action at its next reading: during a run the operation
// reads it while it waits for the chip, between two repaints or after the last one.
class ActingClock final : public ClockSource {
 public:
  explicit ActingClock(VirtualClock& inner) : inner_(inner) { SetClockSource(this); }
  ~ActingClock() override { SetClockSource(&inner_); }
  void AtNextReading(std::function<void()> act) { next_ = std::move(act); }
  uint64_t NowUs() override {
    if (next_) std::exchange(next_, nullptr)();
    return inner_.NowUs();
  }
  void SleepUs(uint64_t us) override { inner_.SleepUs(us); }

 private:
  VirtualClock& inner_;
  std::function<void()> next_;
};

// Every operation of the chip restarts it into its bootloader once: its resets count the runs.
TEST_F(DuringOperationTest, InputDuringARunIsDroppedAndRunsNothingAfterIt) {
  const struct {
    const char* button;
    std::string finalStatus;  // a regular expression
  } cases[] = {
      {"AutoButton",
       "^programmiert in \\d+ ms, \\.\\.ende, verifiziert bis \\$000002FF in \\d+ ms$"},
      {"LeertestButton", "^Chip nicht leer bei \\$00000000$"},  // after the first case
      {"ProgStartButton", "^\\.\\.ende, programmiert bis 000002FF$"},
  };
  ActingClock clock(clock_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    StartDrawn();
    // After each repaint, and so also after the last one, the user double-clicks the button,
    // presses the space bar on it and clicks a panel button.
    int posts = 0;
    const auto userInput = [&] {
      PostClick(c.button, /*twice=*/true);
      PostSpace(c.button);
      PostClick("PortSetupButton");
      ++posts;
    };
    // From the press to the end of the run that this click starts (the window's own handler is
    // connected first, so this one runs when the run is over); not in any later run.
    enum { Before, Running, Over } run = Before;
    auto* button = Find<QAbstractButton>(c.button);
    QObject::connect(button, &QAbstractButton::pressed, [&run] {
      if (run == Before) run = Running;
    });
    QObject::connect(button, &QAbstractButton::clicked, [&run, &clock] {
      run = Over;
      clock.AtNextReading(nullptr);
    });
    PaintWatch progress(Find<QWidget>("StaBar"), [&] {
      if (run == Running && posts < 40) clock.AtNextReading(userInput);
    });
    const int resets = chip_->ResetCount();
    Click(c.button);
    BackInTheEventLoop();

    EXPECT_GT(posts, 0);
    EXPECT_EQ(chip_->ResetCount(), resets + 1) << "runs of the chip";
    EXPECT_TRUE(QRegularExpression(QString::fromStdString(c.finalStatus))
                    .match(QString::fromStdString(Status()))
                    .hasMatch())
        << Status();
    EXPECT_TRUE(Find<QWidget>("MainPanel")->isVisible());
    EXPECT_FALSE(Find<QWidget>("PortSetupPanel")->isVisible());
    form_.reset();
  }
}

// Counts one kind of event that reaches an object.
class EventCount final : public QObject {
 public:
  EventCount(QObject* target, QEvent::Type type) : type_(type) { target->installEventFilter(this); }
  int Count() const { return count_; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == type_) ++count_;
    return false;
  }

 private:
  QEvent::Type type_;
  int count_ = 0;
};

TEST_F(DuringOperationTest, ARepaintOfTheRunLetsThePaintingThroughButNoClickAndNoTimer) {
  TMainForm& form = StartDrawn();
  // A second window of the program, whose painting only the event loop can bring about.
  QLabel other(QStringLiteral("andere"));
  other.show();
  BackInTheEventLoop();
  EventCount exposed(form.windowHandle(), QEvent::Expose);
  EventCount otherPainted(&other, QEvent::Paint);
  int ticks = 0;
  QTimer timer;
  timer.setInterval(0);
  QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
  int terminalTicks = 0;
  QObject::connect(Find<QTimer>("LiBoTimer"), &QTimer::timeout, &timer,
                   [&terminalTicks] { ++terminalTicks; });

  bool posted = false;
  struct Seen {
    int exposed = 0, otherPainted = 0, ticks = 0, terminalTicks = 0;
    bool switched = false;
  } during;
  WhileRunning("AutoButton", [&] {
    // The window was covered and comes back into view, the other one asks to be redrawn, the
    // user clicks a panel button, and both timers are due (the terminal's runs every 5 ms).
    QCoreApplication::postEvent(form.windowHandle(), new QExposeEvent(QRegion(form.rect())));
    other.update();
    PostClick("PortSetupButton");
    timer.start();
    QThread::msleep(20);
    terminalTicks = 0;
    posted = true;
  });
  // Installed last, so it sees each repaint before the one above: the counts of the run.
  PaintWatch progress(Find<QWidget>("StaBar"), [&] {
    if (!posted) return;
    during = {exposed.Count(), otherPainted.Count(), ticks, terminalTicks,
              during.switched || Find<QWidget>("PortSetupPanel")->isVisible()};
  });
  Click("AutoButton");

  ASSERT_TRUE(posted) << "the run repainted the status bar";
  EXPECT_GT(during.exposed, 0) << "the uncovered window gets its expose during the run";
  EXPECT_GT(during.otherPainted, 0) << "the other window is redrawn during the run";
  EXPECT_EQ(during.ticks, 0);
  EXPECT_EQ(during.terminalTicks, 0);
  EXPECT_FALSE(during.switched);
  EXPECT_TRUE(ChipHoldsImage());

  // Timers wait for the end of the run; the click is gone.
  BackInTheEventLoop();
  EXPECT_GT(ticks, 0);
  EXPECT_FALSE(Find<QWidget>("PortSetupPanel")->isVisible());
}

TEST_F(DuringOperationTest, ClosingTheWindowDuringARunClosesItAfterTheRun) {
  TMainForm& form = StartDrawn();
  WhileRunning("AutoButton",
               [&form] { QCoreApplication::postEvent(form.windowHandle(), new QCloseEvent); });
  Click("AutoButton");
  // The run went on to its end; had the window closed in its middle, the chip would have been
  // restarted into its application halfway through.
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(ChipHoldsImage());
  EXPECT_EQ(Status().rfind("programmiert in ", 0), 0u) << Status();
  EXPECT_TRUE(chip_->InBootloader());

  BackInTheEventLoop();
  EXPECT_FALSE(form.isVisible());
  const std::string defaults = Folder() + "default.cfp";
  EXPECT_NE(ReadAll(defaults).find("INI     " + defaults + "\r\n"), std::string::npos);
  clock_.Advance(50'000);
  chip_->NextEventUs();
  EXPECT_TRUE(chip_->InApplication());
}

// The longest waits of a silent chip: the window system's events get through while they last,
// as at a repaint, and the run ends as it would without them.
TEST_F(DuringOperationTest, ASilentChipInALongWaitLetsThePaintingThrough) {
  const struct {
    const char* what;
    int eraseMode;
    uint8_t command;
    std::vector<int> silentSteps;
    const char* statusBeforeWait;
    const char* finalStatus;
  } cases[] = {
      // Both acknowledges: the second would end the first wait early.
      {"Write Unprotect",
       1,
       0x73,
       {0, 2},
       "Disable WriteProtect",
       "no cmd wunprot 00Fehler beim Write Unprotect"},
      {"a page erase", 2, 0x44, {2}, "Lösche Page 0", "Timeout beim Löschen (ExtErase) Page 0"},
  };
  ActingClock clock(clock_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Once without the window's wait hook, for the texts a run without it ends with.
    std::string statusWithoutHook;
    for (bool hook : {false, true}) {
      UseChip({});
      for (int step : c.silentSteps) {
        sim::Fault fault;
        fault.command = c.command;
        fault.step = step;
        chip_->InjectFault(fault);
      }
      StartDrawn();
      if (!hook) SetWaitHook(nullptr);
      Click("ChipSetupButton");
      ClickItem("EraRadio", c.eraseMode);
      Click("ProgButton");
      QLabel other(QStringLiteral("andere"));
      other.show();
      BackInTheEventLoop();

      // The other window asks to be redrawn once the wait has begun: at the first reading of
      // the clock after the status bar showed the step that waits.
      uint64_t askedUs = 0;
      uint64_t paintedUs = 0;
      std::string statusAtPaint;
      PaintWatch otherPainted(&other, [&] {
        if (askedUs != 0 && paintedUs == 0) {
          paintedUs = clock_.NowUs();
          statusAtPaint = Status();
        }
      });
      PaintWatch progress(Find<QWidget>("StaBar"), [&] {
        if (Status() != c.statusBeforeWait || askedUs != 0) return;
        clock.AtNextReading([&] {
          askedUs = clock_.NowUs();
          other.update();
        });
      });
      Click("EraseAllButton");
      ASSERT_NE(askedUs, 0u) << "the run reached the wait";
      ASSERT_NE(paintedUs, 0u) << "the other window was redrawn";
      if (!hook) {
        // The first repaint after the wait: it lasted its full time of seconds.
        EXPECT_GT(paintedUs - askedUs, 4'000'000u);
        statusWithoutHook = Status();
        form_.reset();
        continue;
      }
      EXPECT_EQ(statusAtPaint, c.statusBeforeWait) << "redrawn while the run waited";
      EXPECT_LE(paintedUs - askedUs, uint64_t{WaitHookIntervalMs} * 1000 + 50'000);
      EXPECT_EQ(Status(), statusWithoutHook);
      EXPECT_EQ(Status(), c.finalStatus);
      form_.reset();
    }
  }
}

}  // namespace
}  // namespace morvane::testing
