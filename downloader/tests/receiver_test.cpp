// The line receiver and the raw read-back split of the serial device.
#include <gtest/gtest.h>

#include "support.h"
#include "uart.h"

using namespace testsupport;

namespace {
struct Receiver {
  TUartRxStringConsumer consumer;
  QStringList lines;
  Receiver() {
    consumer.OnLine = [this](const QString& l) { lines << l; };
  }
  void Feed(const QByteArray& b) { consumer.Consume(reinterpret_cast<const uint8_t*>(b.constData()), int(b.size())); }
};
}  // namespace

TEST(LineReceiver, SplitsAtBreaksWithoutWaiting) {
  struct Case { std::vector<QByteArray> blocks; QStringList lines; };
  const std::vector<Case> cases = {
      {{"#$ack\r\n#$nak\n"}, {"#$ack", "#$nak"}},
      {{"\r\n\r\n\n"}, {}},
      {{"ab", "c\r\n"}, {"abc"}},
      // A break at the start of a block ends the text received before it.
      {{"Boot", "\r\nUartBurnStart\r\n"}, {"Boot", "UartBurnStart"}},
      {{"#$ack", "\r\n"}, {"#$ack"}},
      {{"#$ack\r", "\n#$ulk\r", "\n"}, {"#$ack", "#$ulk"}},
  };
  for (const Case& c : cases) {
    Receiver r;
    for (const QByteArray& b : c.blocks) r.Feed(b);
    EXPECT_EQ(r.lines, c.lines) << c.blocks.front().toStdString();
  }
}

TEST(LineReceiver, TextWithoutBreakArrivesByTimer) {
  Receiver r;
  r.Feed("abc");
  EXPECT_TRUE(r.lines.isEmpty());
  ASSERT_TRUE(WaitFor([&] { return !r.lines.isEmpty(); }));
  EXPECT_EQ(r.lines, QStringList{"abc"});
}

TEST(LineReceiver, LongTextArrivesInPieces) {
  Receiver r;
  for (int i = 0; i < 30; ++i) r.Feed(QByteArray(100, 'x'));
  r.Feed("\n");
  int total = 0;
  for (const QString& l : r.lines) {
    EXPECT_LE(l.size(), 1000);
    total += int(l.size());
  }
  EXPECT_GT(r.lines.size(), 1);
  EXPECT_EQ(total, 3000);
}

TEST(UartDev, RawBytesThenLines) {
  FakeUart uart;
  auto consumer = std::make_unique<TUartRxStringConsumer>();
  QStringList lines;
  consumer->OnLine = [&](const QString& l) { lines << l; };
  uart.SetConsumer(std::move(consumer));
  int done = 0;
  uart.OnRawDone = [&](TUartDev*) { ++done; };
  uart.ExpectRaw(8192);
  QByteArray block(8192, 'r');
  block += "#$ack\r\n";
  block.chop(1);  // 8198 bytes: "#$ack\r" after the page
  block += "\n\n";
  uart.HandleRx(reinterpret_cast<const uint8_t*>(block.constData()), 4000);
  EXPECT_EQ(done, 0);
  uart.HandleRx(reinterpret_cast<const uint8_t*>(block.constData()) + 4000, int(block.size()) - 4000);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(uart.RawData(), QByteArray(8192, 'r'));
  EXPECT_EQ(uart.RawExpected(), 0);
  EXPECT_EQ(lines, QStringList{"#$ack"});
}

TEST(UartDev, LineFeedAfterACarriageReturnEndsTheLine) {
  // A chip that ends its lines with CR LF: an LF that arrives on its own
  // right after a line ended by CR belongs to that line ending, also when a
  // raw page is awaited meanwhile. A chip that ends lines with CR alone
  // never sent that pair, so the same byte is page data.
  struct Case { const char* name; std::vector<QByteArray> before; QByteArray page, raw; };
  const Case cases[] = {
      {"CR LF chip", {"UartBurnStart\r\n#$ack\r"}, "abcd", "abcd"},
      {"CR LF chip, its pair seen apart", {"UartBurnStart\r", "\n", "#$ack\r"}, "abcd", "abcd"},
      {"CR LF chip, a page that begins with LF", {"UartBurnStart\r\n#$ack\r"}, "\nabc", "\nabc"},
      {"CR chip", {"UartBurnStart\r#$ack\r"}, "abcd", "\nabc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeUart uart;
    auto consumer = std::make_unique<TUartRxStringConsumer>();
    QStringList lines;
    consumer->OnLine = [&](const QString& l) { lines << l; };
    uart.SetConsumer(std::move(consumer));
    auto feed = [&](const QByteArray& b) { uart.HandleRx(reinterpret_cast<const uint8_t*>(b.constData()), int(b.size())); };
    for (const QByteArray& b : c.before) feed(b);
    uart.ExpectRaw(4);
    feed("\n");
    feed(c.page);
    EXPECT_EQ(uart.RawData(), c.raw);
    EXPECT_EQ(lines, (QStringList{"UartBurnStart", "#$ack"}));
  }
}
