// The chip still owes a Flash Dump's page when the dump times out, and the
// user starts the next dump at once. Whatever order the late page and the
// chip's greetings then come in (the greeting before the page, the page
// then the greeting, the chip reset in the middle of the page, several
// greetings), the next dump finds a greeting, reads its own pages and never
// stays at "waiting for device".
#include <gtest/gtest.h>

#include <QTimer>
#include <cstring>
#include <functional>

#include "bootsim.h"
#include "flashdumper.h"
#include "support.h"

using namespace testsupport;

namespace {

const QString kWaiting = "waiting for device ...";

struct Order {
  const char* name;
  // Called once the first dump has asked for its page: how the chip goes on.
  std::function<void(bootsim::BootSim&, const QByteArray& page)> slowPage;
  // Called when the next dump waits for the device (once).
  std::function<void(bootsim::BootSim&, const QByteArray& page)> whileWaiting;
  // The chip answers the next dump; else it was reset again and the dump
  // ends by its time-out, once it has heard the greeting.
  bool answers = true;
  // What the owed page itself begins with.
  const char* pageHead = "";
};

void Greet(bootsim::BootSim& sim) { sim.Announce(); }

const Order kOrders[] = {
    // The chip is busy past the time-out, greets, then sends the page.
    {"greeting, then the page",
     [](bootsim::BootSim& sim, const QByteArray&) {
       sim.SlowDown("#$readd", 900);
       sim.SendBefore("#$readd", "UartBurnStart\r\n");
     },
     nullptr},
    // The greeting as the chip sends it at a reset: after a line end.
    {"a greeting after a line end, then the page",
     [](bootsim::BootSim& sim, const QByteArray&) {
       sim.SlowDown("#$readd", 900);
       sim.SendBefore("#$readd", "\r\nUartBurnStart\r\n");
     },
     nullptr},
    {"two greetings, then the page",
     [](bootsim::BootSim& sim, const QByteArray&) {
       sim.SlowDown("#$readd", 900);
       sim.SendBefore("#$readd", "UartBurnStart\r\n\r\nUartBurnStart\r\n");
     },
     nullptr},
    // Only where the page ends tells that its first line is no greeting.
    {"two greetings, then a page that begins with the greeting's line",
     [](bootsim::BootSim& sim, const QByteArray&) {
       sim.SlowDown("#$readd", 900);
       sim.SendBefore("#$readd", "UartBurnStart\r\nUartBurnStart\r\n");
     },
     nullptr, true, "UartBurnStart\r\n"},
    // The page, then the greeting (queued while the chip is busy, so it
    // follows the page on the wire).
    {"the page, then a greeting",
     [](bootsim::BootSim& sim, const QByteArray&) { sim.SlowDown("#$readd", 900); },
     [](bootsim::BootSim& sim, const QByteArray&) { Greet(sim); }},
    {"the page, then two greetings",
     [](bootsim::BootSim& sim, const QByteArray&) { sim.SlowDown("#$readd", 900); },
     [](bootsim::BootSim& sim, const QByteArray&) {
       Greet(sim);
       Greet(sim);
     }},
    {"a greeting, the page, a greeting",
     [](bootsim::BootSim& sim, const QByteArray&) {
       sim.SlowDown("#$readd", 900);
       sim.SendBefore("#$readd", "UartBurnStart\r\n");
     },
     [](bootsim::BootSim& sim, const QByteArray&) { Greet(sim); }},
    // The chip is reset while it sends the page: part of the page, then the
    // greeting, and no more of the page.
    {"the greeting inside the page (reset after 100 bytes)",
     [](bootsim::BootSim& sim, const QByteArray&) { sim.SilentFrom("#$readd"); },
     [](bootsim::BootSim& sim, const QByteArray& page) {
       sim.SendLine(page.left(98).toStdString());
       Greet(sim);
     }},
    {"the greeting inside the page (reset after 4096 bytes)",
     [](bootsim::BootSim& sim, const QByteArray&) { sim.SilentFrom("#$readd"); },
     [](bootsim::BootSim& sim, const QByteArray& page) {
       sim.SendLine(page.left(4094).toStdString());
       Greet(sim);
     }},
    {"the greeting inside the page (reset 40 bytes before its end)",
     [](bootsim::BootSim& sim, const QByteArray&) { sim.SilentFrom("#$readd"); },
     [](bootsim::BootSim& sim, const QByteArray& page) {
       sim.SendLine(page.left(8150).toStdString());
       Greet(sim);
     }},
    // The chip greets, begins the page and is reset again (it answers
    // nothing more): part of the page after the greeting, then a pause.
    {"a greeting, then part of the page",
     [](bootsim::BootSim& sim, const QByteArray&) { sim.SilentFrom("#$readd"); },
     [](bootsim::BootSim& sim, const QByteArray& page) {
       sim.SendLine("UartBurnStart");
       sim.SendLine(page.left(98).toStdString());
     },
     false},
    {"the greeting inside the page, then another greeting",
     [](bootsim::BootSim& sim, const QByteArray&) { sim.SilentFrom("#$readd"); },
     [](bootsim::BootSim& sim, const QByteArray& page) {
       sim.SendLine(page.left(2000).toStdString());
       Greet(sim);
       QTimer::singleShot(300, [&sim] { sim.Announce(); });
     }},
};

}  // namespace

// No page is owed: the chip greets twice at once (its reset bounced) when
// the dump begins.
TEST(FlashDumpGreetingOrders, TwoGreetingsAtOnceLetTheDumpGoOn) {
  const QByteArray pages = Pattern(16384, 9);
  bootsim::BootSim sim;
  sim.WriteFlash(0x8000, std::vector<uint8_t>(pages.begin(), pages.end()));
  TPortSettings port;
  port.SetPort(QString::fromStdString(sim.PtyPath()));
  port.SetTimeout(200);
  TFlashDumper dumper;
  QStringList log;
  dumper.OnLog = [&](TFlashDumper*, const QString& text, int) {
    log << text;
    if (text == kWaiting && log.count(kWaiting) == 1) {
      sim.Announce();
      sim.Announce();
    }
  };
  dumper.OnDone = [](TFlashDumper* d) { d->SetActive(false); };
  TMemoryStream out;
  dumper.ApplyPortSettings(port);
  ASSERT_TRUE(dumper.Start(0x8000, 2, &out));
  const bool ended = WaitFor([&] { return !dumper.IsActive(); }, 5000);
  const int state = dumper.State;
  dumper.SetActive(false);
  EXPECT_TRUE(ended) << (state == 1 ? "the dump still waits for the device" : "the dump did not end") << "; its log: "
                     << log.join(" | ").toStdString();
  EXPECT_TRUE(out.Bytes == pages) << "read " << out.Bytes.size() << " bytes";
}

TEST(FlashDumpGreetingOrders, TheNextDumpGoesOnWhateverOrderTheLatePageAndTheGreetingsComeIn) {
  for (const Order& order : kOrders) {
    SCOPED_TRACE(order.name);
    // The owed page has no line end in it but in the head an order gives
    // it, so that none of it reads as a line of its own; the next dump's
    // pages are any bytes.
    QByteArray owed = Pattern(8192, 3);
    owed.replace('\r', 'r').replace('\n', 'n');
    owed.replace(0, qsizetype(strlen(order.pageHead)), order.pageHead);
    const QByteArray pages = Pattern(16384, 9);
    bootsim::BootSim sim;
    sim.WriteFlash(0x4000, std::vector<uint8_t>(owed.begin(), owed.end()));
    sim.WriteFlash(0x8000, std::vector<uint8_t>(pages.begin(), pages.end()));
    TPortSettings port;
    port.SetPort(QString::fromStdString(sim.PtyPath()));
    port.SetTimeout(200);
    TFlashDumper dumper;
    int dump = 1;
    bool waited = false;
    QStringList log;
    dumper.OnLog = [&](TFlashDumper*, const QString& text, int) {
      if (dump == 1 && text == kWaiting) sim.Announce();
      if (dump != 2) return;
      log << text;
      if (text == kWaiting && !waited) {
        waited = true;
        if (order.whileWaiting) order.whileWaiting(sim, owed);
      }
    };
    dumper.OnProgress = [&](TFlashDumper*, int page, qint64) {
      if (dump == 1 && page == 0) order.slowPage(sim, owed);
    };
    dumper.OnDone = [](TFlashDumper* d) { d->SetActive(false); };
    TMemoryStream first, second;
    dumper.ApplyPortSettings(port);
    ASSERT_TRUE(dumper.Start(0x4000, 1, &first));
    ASSERT_TRUE(WaitFor([&] { return !dumper.IsActive(); }, 5000));
    ASSERT_TRUE(first.Bytes.isEmpty()) << "the first dump did not time out";

    dump = 2;
    dumper.ApplyPortSettings(port);
    ASSERT_TRUE(dumper.Start(0x8000, 2, &second));
    const bool ended = WaitFor([&] { return !dumper.IsActive(); }, 7000);
    const int state = dumper.State;
    dumper.SetActive(false);
    EXPECT_TRUE(ended) << (state == 1 ? "the next dump still waits for the device" : "the next dump did not end")
                       << "; its log: " << log.join(" | ").left(600).toStdString();
    if (!order.answers) {
      EXPECT_TRUE(log.contains("check read-protection status ...")) << log.join(" | ").left(600).toStdString();
      continue;
    }
    EXPECT_TRUE(log.contains("complete")) << log.join(" | ").left(600).toStdString();
    EXPECT_TRUE(second.Bytes == pages) << "the next dump read " << second.Bytes.size() << " other bytes";
  }
}
