// A slow chip on the simulator's pseudo-terminal answers a Flash Dump's page
// read after the dump's time-out, from just before the time-out to well
// after it; the user starts the next dump at once, and the chip's next
// greeting follows the late page on the wire. One rule: the late page is
// told as a late reply and never logged as lines of its bytes, and the next
// dump finds its greeting and reads its pages.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMap>
#include <QThread>
#include <QTimer>
#include <random>

#include "dump_rig.h"
#include "support.h"

using namespace testsupport;

namespace {

// What the late page holds: erased flash, firmware bytes, or text with the
// boot loader's own words in it; or no page at all: the chip never answers,
// and the user resets it by hand for the next dump.
enum class Page { Erased, Firmware, ProtocolWords, None };
const char* PageName(Page p) {
  static const char* const names[] = {"erased (0xFF)", "firmware bytes", "the boot loader's words",
                                      "none (the chip is reset by hand)"};
  return names[int(p)];
}

QByteArray PageBytes(Page kind, int seed) {
  if (kind == Page::Erased) return QByteArray(8192, '\xff');
  if (kind == Page::Firmware) return Pattern(8192, seed);
  QByteArray page;
  const char* const words[] = {"UartBurnStart\r\n", "#$ack\r\n", "#$ulk\r\n", "#$nak\r\n", "#$lck\r\n", "\r\n"};
  std::mt19937 random{unsigned(seed)};
  while (page.size() < 8192) {
    page += words[random() % 6];
    page += Pattern(int(random() % 40), seed + int(page.size()));
  }
  return page.left(8192);
}

struct LateCase {
  int timeoutMs;
  int afterMs;   // the page comes this long after the time-out (below 0: before it)
  int slowPage;  // the first or the second page of the dump is the slow one
  Page page;
  bool bareGreeting;  // "UartBurnStart" right after the page, else after a line end
};

QString Describe(const LateCase& c) {
  if (c.page == Page::None)
    return QStringLiteral("time-out %1 ms, page %2 of 2 never comes, the chip is reset by hand")
        .arg(c.timeoutMs)
        .arg(c.slowPage + 1);
  return QStringLiteral("time-out %1 ms, page %2 of 2 comes %3 ms %4 it, %5, greeting %6")
      .arg(c.timeoutMs)
      .arg(c.slowPage + 1)
      .arg(std::abs(c.afterMs))
      .arg(c.afterMs < 0 ? "before" : "after", PageName(c.page),
           c.bareGreeting ? "stuck to the page" : "after a line end");
}

// The dumper's own lines; every other line is a page's bytes shown as text.
// A late reply that counts bytes tells the page ("late reply ignored: 8192
// bytes of a read-back page ..."); one that names a word ("late reply
// ignored: #$ack ...") took a piece of the page for a reply.
bool OwnLine(const QString& line) {
  static const QStringList fixed = {"waiting for device ...",
                                    "check read-protection status ...",
                                    "flash is not locked",
                                    "start dumping...",
                                    "complete",
                                    "closed with reason ccShutdown",
                                    "operation timeout"};
  return fixed.contains(line) || line.startsWith("read page, addr = 0x") ||
         (line.startsWith("Port ") && line.endsWith(" opened"));
}

QString Printable(const QString& line) {
  QString out;
  for (QChar c : line.left(40))
    out += c.unicode() >= 0x20 && c.unicode() < 0x7f ? QString(c)
                                                     : QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar('0'));
  return out;
}

struct Outcome {
  QStringList wrong;
  bool timedOut = false;
  bool mustTell = false;
};

Outcome RunCase(const LateCase& c) {
  Outcome o;
  DumpRig rig(c.timeoutMs);
  auto& [sim, port, dumper] = rig;
  const QByteArray first = PageBytes(c.page, 1) + PageBytes(c.page, 2), second = Pattern(16384, 77);
  rig.Flash(0x4000, first);
  rig.Flash(0x8000, second);
  const int delay = c.timeoutMs + c.afterMs;

  QElapsedTimer clock;
  clock.start();
  struct Line {
    QString text;
    int dump;  // 1 or 2
  };
  std::vector<Line> log;
  int dump = 1;
  qint64 slowAsked = -1, secondOpened = -1, secondWaiting = -1;
  dumper.OnLog = [&](TFlashDumper*, const QString& text, int) {
    log.push_back({text, dump});
    if (text == "waiting for device ...") {
      if (dump == 1) {
        sim.Announce();
      } else if (secondWaiting < 0) {
        secondWaiting = clock.elapsed();
        // The chip greets again once it is done: after the late page.
        if (c.bareGreeting && c.page != Page::None)
          sim.SendLine("UartBurnStart");
        else
          sim.Announce();
      }
    }
    if (dump == 2 && text.startsWith("Port ") && secondOpened < 0) secondOpened = clock.elapsed();
  };
  dumper.OnProgress = [&](TFlashDumper*, int page, qint64) {
    if (dump == 1 && page == c.slowPage) {
      if (c.page == Page::None)
        sim.SilentFrom("#$readd");
      else
        sim.SlowDown("#$readd", delay);
      slowAsked = clock.elapsed();
    }
  };

  TMemoryStream out1, out2;
  dumper.ApplyPortSettings(port);
  if (!dumper.Start(0x4000, 2, &out1)) {
    o.wrong << "the first dump did not start";
    return o;
  }
  if (!WaitFor([&] { return !dumper.IsActive(); }, delay + 10000)) {
    o.wrong << "the first dump neither ended nor timed out";
    return o;
  }
  for (const Line& l : log) o.timedOut = o.timedOut || l.text == "operation timeout";
  if (!o.timedOut && out1.Bytes != first) o.wrong << "the first dump ended without a time-out but read other bytes";

  // The next dump at once.
  dump = 2;
  dumper.ApplyPortSettings(port);
  if (!dumper.Start(0x8000, 2, &out2)) {
    o.wrong << "the next dump did not start";
    return o;
  }
  const bool ended = WaitFor(
      [&] {
        const qint64 settled = std::max(secondWaiting, slowAsked + delay);
        return !dumper.IsActive() || (secondWaiting >= 0 && clock.elapsed() > settled + 3000);
      },
      delay + 15000);
  const bool complete =
      ended && std::any_of(log.begin(), log.end(), [](const Line& l) { return l.dump == 2 && l.text == "complete"; });
  if (!complete) {
    const bool stillWaiting = dumper.IsActive() && dumper.State == 1;
    const bool ownTimeout =
        std::any_of(log.begin(), log.end(), [](const Line& l) { return l.dump == 2 && l.text == "operation timeout"; });
    o.wrong << (stillWaiting ? "the next dump still waits for a greeting 3 s after it came"
                : ownTimeout ? "the next dump did not complete (one of its own pages timed out)"
                             : "the next dump did not complete");
  } else if (out2.Bytes != second) {
    o.wrong << "the next dump read other bytes than its pages";
  }
  dumper.SetActive(false);

  // The page came while the next dump had the port open: it must be told.
  o.mustTell =
      c.page != Page::None && o.timedOut && secondOpened >= 0 && slowAsked >= 0 && secondOpened + 1 < slowAsked + delay;
  int shown = 0;
  QString firstShown;
  bool told = false;
  for (const Line& l : log) {
    const bool late = l.text.startsWith("late reply");
    told = told || (late && l.text.contains("bytes"));
    if (!OwnLine(l.text) && !(late && l.text.contains("bytes")) && shown++ == 0) firstShown = Printable(l.text);
  }
  if (shown)
    o.wrong << QStringLiteral("page bytes logged as lines (%1 lines, the first \"%2\")").arg(shown).arg(firstShown);
  if (o.mustTell && !told) o.wrong << "the late page was not told as a late reply";
  if ((!o.timedOut || c.page == Page::None) && told) o.wrong << "a late reply told though the page came in time";
  return o;
}

}  // namespace

// Time-outs of 100 and 500 ms; the page from half the time-out before it to
// eight time-outs after; either page of two; three kinds of page; the
// greeting right after the page or after a line end; and a chip that never
// sends the page and is reset by hand. CI runs a sample.
TEST(FlashDumpLatePage, APageAfterTheTimeOutIsToldAsLateAndTheNextDumpFindsItsGreeting) {
  std::vector<LateCase> cases;
  for (int timeout : {100, 500})
    for (int slow : {0, 1}) {
      for (int after : {-timeout / 2, -20, -5, 5, 20, 60, timeout, 3 * timeout, 8 * timeout})
        for (Page page : {Page::Erased, Page::Firmware, Page::ProtocolWords})
          for (bool bare : {true, false}) cases.push_back({timeout, after, slow, page, bare});
      cases.push_back({timeout, 0, slow, Page::None, false});
    }
  if (qEnvironmentVariable("FLASHGATE_SWEEP") != "full")
    cases = {{500, -250, 0, Page::Firmware, true},
             {500, 100, 1, Page::Erased, true},
             {100, 300, 0, Page::ProtocolWords, false},
             {100, 0, 1, Page::None, false}};

  QMap<QString, QPair<int, int>> tally;
  auto count = [&](const QString& key, bool bad) {
    tally[key].first++;
    tally[key].second += bad;
  };
  int failed = 0, timedOut = 0, mustTell = 0;
  for (const LateCase& c : cases) {
    const Outcome o = RunCase(c);
    const bool bad = !o.wrong.isEmpty();
    failed += bad;
    timedOut += o.timedOut;
    mustTell += o.mustTell;
    count(QStringLiteral("delay | %1 ms %2 the time-out of %3 ms")
              .arg(std::abs(c.afterMs), 4)
              .arg(c.afterMs < 0 ? "before" : "after")
              .arg(c.timeoutMs),
          bad);
    count(QStringLiteral("page | %1").arg(PageName(c.page)), bad);
    count(QStringLiteral("greeting | %1").arg(c.bareGreeting ? "stuck to the page" : "after a line end"), bad);
    count(QStringLiteral("slow page | %1 of 2").arg(c.slowPage + 1), bad);
    if (bad) {
      for (const QString& w : o.wrong) count("fault | " + w.section(" (", 0, 0), true);
      ADD_FAILURE() << Describe(c).toStdString() << (o.timedOut ? " (timed out)" : " (in time)") << ": "
                    << o.wrong.join("; ").toStdString();
    }
  }
  printf("late page sweep, by delay, page and greeting:\n");
  for (auto it = tally.begin(); it != tally.end(); ++it)
    printf("  %-58s %5d cases %5d failed\n", it.key().toUtf8().constData(), it->first, it->second);
  printf("late page sweep: %zu cases, %d timed out, %d late pages came while the next dump listened, %d failed\n",
         cases.size(), timedOut, mustTell, failed);
  EXPECT_EQ(failed, 0) << "of " << cases.size();
}

// A late page of which some bytes were lost (a serial driver drops what
// comes while the port is closed, or the chip was reset while it sent it),
// followed at once by the chip's greeting: the page's count ends inside the
// greeting or its line end. The greeting is the chip's, and the next dump
// runs; the page is told once.
TEST(FlashDumpLatePage, AGreetingThatCrossesTheEndOfAPageThatLostBytesIsTheChips) {
  const QByteArray pages = Pattern(16384, 77);
  for (int lost : {1, 3, 9, 15, 16}) {
    SCOPED_TRACE(QStringLiteral("%1 bytes of the page lost").arg(lost).toStdString());
    DumpRig rig(300);
    auto& [sim, port, dumper] = rig;
    rig.Flash(0x8000, pages);
    int dump = 1;
    bool greeted = false;
    QStringList log;
    dumper.OnLog = [&](TFlashDumper*, const QString& text, int) {
      if (dump == 2) log << text;
      if (text != "waiting for device ...") return;
      if (dump == 1) {
        sim.Announce();
      } else if (!greeted) {
        greeted = true;
        // What is left of the page ("\r\n" at its end), then the greeting.
        sim.SendLine(std::string(size_t(8192 - lost - 2), '\xff'));
        sim.Announce();
      }
    };
    dumper.OnProgress = [&](TFlashDumper*, int, qint64) {
      if (dump == 1) sim.SilentFrom("#$readd");
    };
    TMemoryStream first, second;
    dumper.ApplyPortSettings(port);
    ASSERT_TRUE(dumper.Start(0x4000, 1, &first));
    ASSERT_TRUE(WaitFor([&] { return !dumper.IsActive(); }, 5000));

    dump = 2;
    ASSERT_TRUE(dumper.Start(0x8000, 2, &second));
    EXPECT_TRUE(WaitFor([&] { return !dumper.IsActive(); }, 5000)) << "the next dump did not end";
    dumper.SetActive(false);
    EXPECT_TRUE(log.contains("complete")) << log.join(" | ").toStdString();
    EXPECT_TRUE(second.Bytes == pages) << "the next dump read other bytes than its pages";
    int told = 0;
    for (const QString& line : log) {
      const bool late =
          line.startsWith("late reply ignored: ") && line.endsWith(" bytes of a read-back page (no command awaits it)");
      told += late;
      EXPECT_TRUE(late || OwnLine(line)) << "logged: " << Printable(line).toStdString();
    }
    EXPECT_EQ(told, 1);
  }
}

// The page is in the port when the time-out's moment has passed, but the
// program was busy and looks at both at once (a loaded machine): the page
// came in time, and the dump goes on.
TEST(FlashDumpLatePage, APageThatCameBeforeTheTimeOutFiredIsInTime) {
  const QByteArray pages = Pattern(16384, 5);
  DumpRig rig(200);
  auto& [sim, port, dumper] = rig;
  rig.Flash(0x4000, pages);
  QStringList log;
  dumper.OnLog = [&](TFlashDumper*, const QString& text, int) {
    log << text;
    if (text == "waiting for device ...") sim.Announce();
  };
  dumper.OnProgress = [&](TFlashDumper*, int page, qint64) {
    // Once the page is asked for, the program is busy past the time-out.
    if (page == 1) QTimer::singleShot(0, [] { QThread::msleep(600); });
  };
  TMemoryStream out;
  dumper.ApplyPortSettings(port);
  ASSERT_TRUE(dumper.Start(0x4000, 2, &out));
  ASSERT_TRUE(WaitFor([&] { return !dumper.IsActive(); }, 10000));
  EXPECT_TRUE(log.contains("complete")) << log.join(" | ").toStdString();
  EXPECT_TRUE(out.Bytes == pages) << "read " << out.Bytes.size() << " bytes";
}

// The chip announces itself anew before it sends the page it still owed
// (its boot loader restarted with the page in its send queue), and the user
// starts the next dump at once: the greeting lets that dump go on, it reads
// its own pages, and the late page is told, never logged as lines. The page
// may begin with the boot loader's words itself.
TEST(FlashDumpLatePage, AGreetingBeforeTheLatePageLetsTheNextDumpGoOn) {
  struct Case {
    Page page;
    const char* eol;
  };
  for (const Case& c : {Case{Page::Firmware, "\r\n"}, Case{Page::ProtocolWords, "\n"}, Case{Page::Erased, "\r"}}) {
    SCOPED_TRACE(std::string(PageName(c.page)) + (c.eol[0] == '\n' ? ", LF" : c.eol[1] ? ", CR LF" : ", CR"));
    const QByteArray owed = PageBytes(c.page, 3), pages = Pattern(16384, 9);
    DumpRig rig(200);
    auto& [sim, port, dumper] = rig;
    rig.Flash(0x4000, owed);
    rig.Flash(0x8000, pages);
    int dump = 1;
    QStringList log;
    dumper.OnLog = [&](TFlashDumper*, const QString& text, int) {
      if (dump == 1 && text == "waiting for device ...") sim.Announce();
      if (dump == 2) log << text;
    };
    dumper.OnProgress = [&](TFlashDumper*, int page, qint64) {
      if (dump == 1 && page == 0) {
        // Busy past the time-out, then the greeting, then the page.
        sim.SlowDown("#$readd", 1200);
        sim.SendBefore("#$readd", std::string("UartBurnStart") + c.eol);
      }
    };
    TMemoryStream first, second;
    dumper.ApplyPortSettings(port);
    ASSERT_TRUE(dumper.Start(0x4000, 1, &first));
    ASSERT_TRUE(WaitFor([&] { return !dumper.IsActive(); }, 5000));

    dump = 2;
    ASSERT_TRUE(dumper.Start(0x8000, 2, &second));
    EXPECT_TRUE(WaitFor([&] { return !dumper.IsActive(); }, 8000)) << "the next dump still waits";
    dumper.SetActive(false);
    EXPECT_TRUE(log.contains("complete")) << log.join(" | ").toStdString();
    EXPECT_TRUE(second.Bytes == pages) << "the next dump read other bytes than its pages";
    for (const QString& line : log)
      EXPECT_TRUE(OwnLine(line) || line == "late reply ignored: 8192 bytes of a read-back page (no command awaits it)")
          << "logged: " << Printable(line).toStdString();
  }
}

// The chip greets before it sends the late page: it answered the timed-out
// read only after it had announced itself again (it restarted its boot
// loader, and the page was still in its send queue). The user starts the
// next dump at once. One rule: the greeting lets the next dump go on, and
// it reads its own pages; the late page is never logged as lines of its
// bytes. CI runs a sample.
TEST(FlashDumpLatePage, AGreetingBeforeTheLatePageStillLetsTheNextDumpGoOn) {
  struct Case {
    int timeoutMs;
    int afterMs;  // the greeting and the page come this long after the time-out
    int slowPage;
    Page page;
    const char* eol;  // after the greeting
  };
  std::vector<Case> cases;
  for (int timeout : {100, 500})
    for (int after : {300, 1000, 2500})
      for (int slow : {0, 1})
        for (Page page : {Page::Erased, Page::Firmware, Page::ProtocolWords})
          for (const char* eol : {"\r\n", "\n"}) cases.push_back({timeout, after, slow, page, eol});
  if (qEnvironmentVariable("FLASHGATE_SWEEP") != "full")
    cases = {{500, 300, 0, Page::Firmware, "\r\n"}, {100, 1000, 1, Page::ProtocolWords, "\n"}};

  QMap<QString, QPair<int, int>> tally;
  auto count = [&](const QString& key, bool bad) {
    tally[key].first++;
    tally[key].second += bad;
  };
  int failed = 0;
  for (const Case& c : cases) {
    const QString name =
        QStringLiteral("time-out %1 ms, page %2 of 2 comes %3 ms after it, %4, greeting before it ended by %5")
            .arg(c.timeoutMs)
            .arg(c.slowPage + 1)
            .arg(c.afterMs)
            .arg(PageName(c.page), QString(c.eol) == "\n" ? "LF" : "CR LF");
    DumpRig rig(c.timeoutMs);
    auto& [sim, port, dumper] = rig;
    const QByteArray first = PageBytes(c.page, 1) + PageBytes(c.page, 2), second = Pattern(16384, 77);
    rig.Flash(0x4000, first);
    rig.Flash(0x8000, second);
    const int delay = c.timeoutMs + c.afterMs;
    QElapsedTimer clock;
    clock.start();
    int dump = 1;
    qint64 slowAsked = -1, secondOpened = -1;
    QStringList secondLog;
    dumper.OnLog = [&](TFlashDumper*, const QString& text, int) {
      if (dump == 1 && text == "waiting for device ...") sim.Announce();
      if (dump == 2) {
        secondLog << text;
        if (text.startsWith("Port ") && secondOpened < 0) secondOpened = clock.elapsed();
      }
    };
    dumper.OnProgress = [&](TFlashDumper*, int page, qint64) {
      if (dump == 1 && page == c.slowPage) {
        // The chip is busy past the time-out, then greets, then sends the page.
        sim.SlowDown("#$readd", delay);
        sim.SendBefore("#$readd", std::string("UartBurnStart") + c.eol);
        slowAsked = clock.elapsed();
      }
    };
    TMemoryStream out1, out2;
    dumper.ApplyPortSettings(port);
    ASSERT_TRUE(dumper.Start(0x4000, 2, &out1)) << name.toStdString();
    ASSERT_TRUE(WaitFor([&] { return !dumper.IsActive(); }, delay + 10000)) << name.toStdString();

    dump = 2;
    dumper.ApplyPortSettings(port);
    ASSERT_TRUE(dumper.Start(0x8000, 2, &out2)) << name.toStdString();
    const bool ended =
        WaitFor([&] { return !dumper.IsActive() || clock.elapsed() > slowAsked + delay + 3000; }, delay + 15000);
    const bool stillWaiting = dumper.IsActive() && dumper.State == 1;
    dumper.SetActive(false);
    // The greeting came while the next dump listened.
    ASSERT_GE(secondOpened, 0) << name.toStdString();
    ASSERT_LT(secondOpened, slowAsked + delay) << name.toStdString() << ": the test came too late for the greeting";

    QStringList wrong;
    if (!ended || !secondLog.contains("complete"))
      wrong << (stillWaiting ? "the next dump still waits for a greeting 3 s after it came"
                             : "the next dump did not complete");
    else if (out2.Bytes != second)
      wrong << "the next dump read other bytes than its pages";
    int shown = 0;
    QString firstShown;
    for (const QString& line : secondLog) {
      const bool told = line.startsWith("late reply") && line.contains("bytes");
      if (!OwnLine(line) && !told && shown++ == 0) firstShown = Printable(line);
    }
    if (shown)
      wrong << QStringLiteral("page bytes logged as lines (%1 lines, the first \"%2\")").arg(shown).arg(firstShown);
    const bool bad = !wrong.isEmpty();
    failed += bad;
    count(QStringLiteral("time-out | %1 ms").arg(c.timeoutMs, 4), bad);
    count(QStringLiteral("after the time-out | %1 ms").arg(c.afterMs, 5), bad);
    count(QStringLiteral("page | %1").arg(PageName(c.page)), bad);
    count(QStringLiteral("slow page | %1 of 2").arg(c.slowPage + 1), bad);
    count(QStringLiteral("greeting ended by | %1").arg(QString(c.eol) == "\n" ? "LF" : "CR LF"), bad);
    for (const QString& w : wrong) count("fault | " + w.section(" (", 0, 0), true);
    if (bad) {
      QStringList shownLog;
      for (const QString& line : secondLog.mid(0, 6)) shownLog << Printable(line);
      ADD_FAILURE() << name.toStdString() << ": " << wrong.join("; ").toStdString()
                    << "\n  the next dump's log: " << shownLog.join(" | ").toStdString();
    }
  }
  printf("greeting before the late page:\n");
  for (auto it = tally.begin(); it != tally.end(); ++it)
    printf("  %-58s %5d cases %5d failed\n", it.key().toUtf8().constData(), it->first, it->second);
  printf("greeting before the late page: %zu cases, %d failed\n", cases.size(), failed);
  EXPECT_EQ(failed, 0) << "of " << cases.size();
}
