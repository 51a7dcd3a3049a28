// The windows, offscreen: settings-file choice, log, options grid, the Start
// sequence and its questions, busy state, closing, HEX import, merge, dump
// dialog, and a whole download against the simulated chip.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTreeWidget>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Async.h"
#include "FormMain.h"
#include "bootsim.h"
#include "downloaderU.h"
#include "downloaderdapalder.h"
#include "formbin.h"
#include "formdump.h"
#include "formprop.h"
#include "inifile.h"
#include "logwrap.h"
#include "settings_forms.h"
#include "support.h"

using namespace testsupport;

namespace {

// An Intel HEX data record.
QString DataRecord(uint16_t address, const QByteArray& data) {
  // Builds the record bytes before they are hex-encoded: the length, the address high byte then
  // low byte, record type 0 (data), the data, and a checksum that makes all bytes sum to zero
  // modulo 256. For address 0x4000 and bytes 01 02 03 04 the sum is 0x04+0x40+0x01+0x02+0x03+0x04
  // = 0x4E, so the checksum is 0xB2 and the result is ":0440000001020304B2", the literal record
  // used in the import tests below. Only 16 address bits fit, so a higher address needs an
  // extended linear address record before it.
  QByteArray rec;
  rec.append(char(data.size())).append(char(address >> 8)).append(char(address)).append(char(0)).append(data);
  uint8_t sum = 0;
  for (char ch : rec) sum = uint8_t(sum + uint8_t(ch));
  // uint8_t(-sum) is the two's complement of the running sum, so adding it wraps the total to
  // exactly zero.
  rec.append(char(uint8_t(-sum)));
  return ":" + QString::fromLatin1(rec.toHex().toUpper());
}

// Each test gets a fresh temporary folder for the settings file and images, a FakePrompt that
// records every box the window would show, and the window, which Open creates. The window is
// declared last, so it is destroyed first, while the prompt it points at still exists.
class Windows : public testing::Test {
protected:
  // The settings file is only named here and written by Open, so a test that never calls Open has
  // no window.
  void SetUp() override { ini = dir.filePath("settings.ini"); }

  // Writes a settings file, opens the window on it and shows it.
  void Open(const QByteArray& settings) {
    // The file holds its content before the window is built on it.
    WriteFile(ini, settings);
    // ":x" fills the first argument and the settings path comes last; as the SettingsChoice cases
    // show, an argument naming an existing file is the one chosen.
    form = std::make_unique<TMainForm>(QStringList{":x", ini});
    // Boxes go to the fake prompt instead of real dialogs, so no test blocks. It is set before
    // show so that a read error reported at start is recorded too.
    form->SetPrompt(&prompt);
    form->show();
  }

  // Writes an image into the test's folder and returns its full path, for use as a row's FileName.
  QString Image(const QString& name, const QByteArray& bytes) {
    QString p = dir.filePath(name);
    WriteFile(p, bytes);
    return p;
  }

  // Drops the first 15 characters of each entry, the "[hh:mm:ss.zzz] " stamp checked in
  // LogCutsClearsAndColours, so tests compare message texts alone. In an entry of several lines,
  // the later lines keep their 15-blank indent.
  QStringList LogTexts() const {
    QStringList out;
    for (int i = 0; i < form->LogBox->count(); ++i) out << form->LogBox->item(i)->text().mid(15);
    return out;
  }

  // Builds a minimal settings file: the serial port, a 10000 ms timeout, the [options] keys, then
  // any extra sections such as [bin-N] rows. The option text is inserted verbatim, so
  // "download=0\nverify=0" sets two keys.
  QByteArray Settings(const QString& port, const QString& options, const QString& rows = QString()) {
    return QStringLiteral("[uart]\nPort=%1\nTimeout=10000\n[options]\n%2\n%3").arg(port, options, rows).toUtf8();
  }

  // A save onto a FIFO is refused with a message that names it, and the
  // FIFO stays as it was.
  void ExpectAFifoIsNotReplaced(const std::function<void()>& save) {
    // The save dialog's answer points the save at the FIFO. lstat afterwards shows the path is
    // still a FIFO, so the save neither replaced it nor turned it into a regular file.
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    prompt.saveResult = fifo;
    save();
    // The ASSERT ends the check when nothing was asked, so last() is never called on an empty
    // list.
    ASSERT_FALSE(prompt.asked.isEmpty());
    EXPECT_EQ(prompt.asked.last(),
              "error|Error|Unable to write file \"" + fifo + "\": it is a FIFO, not a regular file.");
    struct stat st;
    ASSERT_EQ(lstat(fifo.toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }

  QTemporaryDir dir;
  QString ini;
  // Each box is recorded as "kind|title|text", as the expected strings show. The prompt answers
  // with the answer, saveResult and openResult that the tests set.
  FakePrompt prompt;
  // A unique_ptr lets a test drop the window with reset() and Open another one, in a loop or in a
  // second part.
  std::unique_ptr<TMainForm> form;
};

// As these cases show, an argument naming an existing file is taken, the later one when two exist,
// and a missing one is passed over. With none, with only a folder, or with a path that exists only
// without its leading colon, the result is the given folder plus "settings.ini".
TEST(SettingsChoice, FromTheArguments) {
  QTemporaryDir dir;
  const QString a = dir.filePath("a.ini"), b = dir.filePath("b.ini");
  WriteFile(a, "");
  WriteFile(b, "");
  EXPECT_EQ(ChooseSettingsFile({":x", a}, "/opt/fg/"), a);
  EXPECT_EQ(ChooseSettingsFile({a, b}, "/opt/fg/"), b);
  EXPECT_EQ(ChooseSettingsFile({b, dir.filePath("missing.ini")}, "/opt/fg/"), b);
  EXPECT_EQ(ChooseSettingsFile({":" + a}, "/opt/fg/"), "/opt/fg/settings.ini");
  EXPECT_EQ(ChooseSettingsFile({}, "/opt/fg/"), "/opt/fg/settings.ini");
  EXPECT_EQ(ChooseSettingsFile({dir.path()}, "/opt/fg/"), "/opt/fg/settings.ini") << "a folder is no settings file";
}

// What a user who may write but not read the settings file sees: the
// window says so at start, and neither Start nor closing writes the file.
void OpenSettingsThatCannotBeRead(const QString& ini) {
  // Equal inode, size and nanosecond mtime before and after show the file was neither replaced by
  // a new one nor rewritten in place.
  struct stat before, after;
  ASSERT_EQ(stat(ini.toLocal8Bit().constData(), &before), 0);
  FakePrompt prompt;
  {
    TMainForm form(QStringList{":x", ini});
    form.SetPrompt(&prompt);
    form.show();
    EXPECT_EQ(form.IniFile, ini) << "an existing file is chosen, readable or not";
    // At start there is exactly one box, the read error, with the reason strerror(EACCES) gives.
    EXPECT_EQ(prompt.asked,
              QStringList{"error|Error|Unable to read settings file \"" + ini +
                          "\": " + QString::fromLocal8Bit(strerror(EACCES)) +
                          "\n\nIts settings are not used, and it is not written while the program runs."});
    // The file checks bin-0, yet row 0 stays unchecked, because nothing from the unreadable file
    // is used.
    EXPECT_FALSE(form.Rows[0]->IsChecked());
    form.StartBtnClick();  // saves the settings first
    form.close();
  }
  // Two boxes in all: the read error at start and one from Start.
  EXPECT_EQ(prompt.asked.size(), 2) << prompt.asked.join("\n").toStdString();
  ASSERT_EQ(stat(ini.toLocal8Bit().constData(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "not replaced";
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST(SettingsChoice, AFileThatCannotBeReadIsToldAtStartAndNeverWritten) {
  // The environment variable marks the run inside the child and carries the settings path into it,
  // so the child skips this setup.
  const char* const kChild = "FLASHGATE_TEST_UNREADABLE_SETTINGS";
  if (qEnvironmentVariableIsSet(kChild)) {  // the run below
    OpenSettingsThatCannotBeRead(qEnvironmentVariable(kChild));
    return;
  }
  QTemporaryDir dir;
  const QString ini = dir.filePath("settings.ini");
  const QByteArray content = "[bin-0]\r\nChecked=1\r\nFileName=/x/app.bin\r\nAddress=16384\r\n\r\n[mine]\r\nkept=1\r\n";
  WriteFile(ini, content);
  const QByteArray path = ini.toLocal8Bit();
  // Mode 0200 lets the owner write but not read, the case OpenSettingsThatCannotBeRead covers.
  ASSERT_EQ(chmod(path.constData(), 0200), 0);  // write-only for its owner
  // The probe open shows whether file permissions bind this process. It fails for an ordinary
  // user; it succeeds for root, which needs the child run below.
  const int probe = open(path.constData(), O_RDONLY);
  if (probe < 0) {
    OpenSettingsThatCannotBeRead(ini);
  } else {
    // Root may read any file: the test runs again in a child that has given
    // up the capabilities to override file permissions (dropped from its
    // bounding and inheritable sets, so the program it starts has them
    // neither).
    close(probe);
    // The lambda runs in the child and returns true only if reading the capabilities, setting them
    // and both bounding-set drops all succeeded.
    const int rc = RunThisTestInAChild(kChild, path, [] {
      // A version 3 header takes two 32-bit data words per set. CAP_DAC_OVERRIDE (1) and
      // CAP_DAC_READ_SEARCH (2) are below 32, so both bits lie in caps[0]. pid 0 means this
      // process.
      __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
      __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3] = {};
      // capget comes first so that capset writes back the current permitted and effective sets and
      // changes only the inheritable bits.
      bool dropped = syscall(SYS_capget, &header, caps) == 0;
      caps[0].inheritable &= ~(1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH);
      // capset clears the two inheritable bits, and PR_CAPBSET_DROP removes them from the bounding
      // set. The bounding-set drop needs CAP_SETPCAP, which a root process holds.
      return dropped && syscall(SYS_capset, &header, caps) == 0 &&
             prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 &&
             prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) == 0;
    });
    EXPECT_EQ(rc, 0) << "(an exit code of 127: the child could not give up the capabilities)";
  }
  // The mode goes back to 0600 so that ReadFile can read the file and the temporary folder can be
  // removed.
  ASSERT_EQ(chmod(path.constData(), 0600), 0);
  EXPECT_EQ(ReadFile(ini), content);
  // A single entry shows that no temporary or backup file was left next to the settings file.
  EXPECT_EQ(FolderEntries(dir.path()), QStringList{"settings.ini"});
}

// A settings file as a Windows editor saves it in
// "Unicode" (UTF-16 LE with its byte-order mark): the window reads it, and
// at exit writes it back in UTF-16 with the port, the batch counter and the
// script. Cut by one byte it cannot be read: that is said at start and the
// file stays as it was.
TEST_F(Windows, AUtf16SettingsFileIsReadAndWrittenBackInUtf16) {
  // The script holds a character outside ASCII, given by its UTF-8 escapes, which the round trip
  // must keep.
  const QString text = QString::fromUtf8("[uart]\r\nPort=/dev/ttyUSB3\r\n[options]\r\nbatch.limit=500\r\n"
                                         "script=Print('\xc3\xa9')\r\n");
  // Prefixes the FF FE mark and appends the string's UTF-16 code units as they lie in memory, two
  // bytes each.
  auto utf16 = [](const QString& t) {
    return QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char*>(t.utf16()), t.size() * 2);
  };
  Open(utf16(text));
  EXPECT_TRUE(prompt.asked.isEmpty()) << prompt.asked.join("\n").toStdString();
  EXPECT_EQ(form->PortSettings->Port(), "/dev/ttyUSB3");
  // The batch limit comes through as a number, 500.
  EXPECT_EQ(form->Batch->Counter()->Limit, 500);
  EXPECT_EQ(form->ScriptText, QString::fromUtf8("Print('\xc3\xa9')"));
  form->close();
  const QByteArray saved = ReadFile(ini);
  ASSERT_TRUE(saved.startsWith("\xff\xfe")) << saved.toHex().toStdString();
  // Skips the two mark bytes and decodes the remaining (size − 2) / 2 code units.
  const QString back = QString::fromUtf16(reinterpret_cast<const char16_t*>(saved.constData() + 2), (saved.size() - 2) / 2);
  // "[bin-5]" shows that all six rows were written back, not only the sections the file held.
  for (const char* line : {"Port=/dev/ttyUSB3\r\n", "batch.limit=500\r\n", "script=Print('\xc3\xa9')\r\n", "[bin-5]\r\n"})
    EXPECT_TRUE(back.contains(QString::fromUtf8(line))) << line << " in\n" << back.toStdString();

  // The first window, whose close wrote the file, is destroyed before a second one opens on the
  // same path.
  form.reset();
  prompt.asked.clear();
  // Dropping one byte leaves an odd length, which no UTF-16 text can have.
  const QByteArray cut = utf16(text).chopped(1);
  Open(cut);
  EXPECT_EQ(prompt.asked, QStringList{"error|Error|Unable to read settings file \"" + ini +
                                      "\": it is UTF-16 text with an odd number of bytes (its last character is "
                                      "cut)\n\nIts settings are not used, and it is not written while the program "
                                      "runs."});
  // COM1 is the port shown when the file's settings are not used.
  EXPECT_EQ(form->PortSettings->Port(), "COM1");
  form->close();
  EXPECT_EQ(ReadFile(ini), cut);
}

// Settings files that were misread, opened in the window and closed: a
// UTF-16 file without a byte-order mark holding a run of emoji (whose
// halves read in 8 bits as line ends and equals signs) is read as UTF-16,
// its port, batch counter and row shown, and written back in UTF-16; one
// with `tr -d '\r'` run on it, two bytes lost, or one lost and one added, is
// told at start and stays byte for byte. A save adds no blank line before a
// header.
TEST_F(Windows, ASettingsFileIsReadInTheFormOfItsOwnLinesOrToldAndKept) {
  // Writes each UTF-16 code unit of the text as two bytes: high byte first when big is set, low
  // byte first otherwise. Each emoji is a surrogate pair, so it takes four bytes.
  auto wide = [](const QString& text, bool big) {
    QByteArray out;
    for (QChar c : text) {
      const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
      out += big ? QByteArray{&hi, 1} + QByteArray{&lo, 1} : QByteArray{&lo, 1} + QByteArray{&hi, 1};
    }
    return out;
  };
  const QString kissing = QString::fromUtf8("\xf0\x9f\x98\x8d"), smiling = QString::fromUtf8("\xf0\x9f\x98\x8a");
  const QString crocodile = QString::fromUtf8("\xf0\x9f\x90\x8a");
  settingsforms::Values values;
  values.port = "/dev/ttyUSB3";
  // The program's own lines for these values, plus one comment line of 57 emoji, joined with CRLF
  // and ended by one.
  const QString whole =
      settingsforms::SettingsLines(values, {"; " + kissing.repeated(57)}, false).join("\r\n") + "\r\n";
  const QByteArray wholeLe = wide(whole, false);
  QByteArray crDeleted = wholeLe;
  // Every 0x0D byte is removed. Each removed byte shifts what follows by one, so the 16-bit units
  // stop lining up after the first line end.
  crDeleted.replace('\r', "");
  // Big-endian with the FE FF mark. The later offset is removed first, so the removal at 200 does
  // not move the byte meant at 1500.
  QByteArray twoLost = QByteArray("\xfe\xff") + wide(whole, true);
  twoLost.remove(1500, 1).remove(200, 1);
  QByteArray lostAdded = wholeLe;
  // The insertion at 1700 comes before the removal at 300 for the same reason. The length stays as
  // it was and stays even, so a length check alone cannot tell this file is damaged.
  lostAdded.insert(1700, 'x').remove(300, 1);
  const QString told = "error|Error|Unable to read settings file \"";
  struct Case {
    const char* name;
    QByteArray bytes;
    bool read;
    int counter;  // shown when read; -1: the file holds none
    QString fileName;
  };
  // Each case pairs a byte image with whether the window should read it. For unread cases, counter
  // and fileName are not used.
  const Case cases[] = {
      {"one key and five emoji",
       wide("[uart]\r\nPort=/dev/ttyUSB3\r\n; " + kissing.repeated(5) + "\r\n", false),
       true,
       -1,
       {}},
      {"one key and four emoji",
       wide("[uart]\r\nPort=/dev/ttyUSB3\r\n; " + smiling.repeated(4) + "\r\n", false),
       true,
       -1,
       {}},
      {"a small file with twelve emoji in a folder name",
       wide("[uart]\r\nPort=/dev/ttyUSB3\r\n\r\n[options]\r\nbatch.current=7\r\n\r\n[bin-0]\r\nFileName=/home/jos/" +
                crocodile.repeated(12) + "/app.bin\r\n",
            false),
       true, 7, "/home/jos/" + crocodile.repeated(12) + "/app.bin"},
      {"the program's whole file and 57 emoji", wholeLe, true, 7, values.fileName},
      {"the whole file after tr -d '\\r'", crDeleted, false, 0, {}},
      {"the whole file with a mark, two bytes lost", twoLost, false, 0, {}},
      {"the whole file, a byte lost and one added", lostAdded, false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompt.asked.clear();
    Open(c.bytes);
    if (!c.read) {
      // Unread: exactly one box, the read error. The stream text shows what was misread when it
      // fails.
      EXPECT_TRUE(prompt.asked.size() == 1 && prompt.asked[0].startsWith(told))
          << "told at start: " << prompt.asked.join("\n").toStdString() << ", the port read as "
          << form->PortSettings->Port().toStdString() << ", the batch counter as " << form->Batch->Counter()->Current;
      // Closing must leave the damaged file byte for byte, so a misread file is never overwritten
      // with what was read from it.
      form->close();
      EXPECT_EQ(ReadFile(ini), c.bytes) << "the file stays byte for byte";
      form.reset();
      continue;
    }
    // A case meant to be readable fails if it raised any box. The window is freed before moving on
    // so the next case opens cleanly.
    if (!prompt.asked.isEmpty()) {
      ADD_FAILURE() << "a sound file was told: " << prompt.asked.join("\n").toStdString();
      form.reset();
      continue;
    }
    EXPECT_EQ(form->PortSettings->Port().toStdString(), "/dev/ttyUSB3");
    if (c.counter >= 0) {
      EXPECT_EQ(form->Batch->Counter()->Current, c.counter);
    }
    if (!c.fileName.isEmpty()) {
      EXPECT_EQ(form->Rows[0]->ToIni().FileName.toStdString(), c.fileName.toStdString());
    }
    form->close();
    const QByteArray saved = ReadFile(ini);
    // An odd size cannot be UTF-16, and an FF FE start would add a mark these readable cases lack.
    // Either means the file was not written back in the form it came in.
    if (saved.size() % 2 || saved.startsWith("\xff\xfe")) {
      ADD_FAILURE() << "not written back in UTF-16 without a mark, as it came (" << c.bytes.size() << " -> "
                    << saved.size() << " bytes)";
      form.reset();
      continue;
    }
    // There is no mark to skip here, so all size / 2 units are decoded.
    const QString back = QString::fromUtf16(reinterpret_cast<const char16_t*>(saved.constData()), saved.size() / 2);
    EXPECT_TRUE(back.startsWith("[uart]\r\nPort=/dev/ttyUSB3\r\n")) << back.left(80).toStdString();
    if (c.counter >= 0) {
      EXPECT_TRUE(back.contains(QStringLiteral("\r\nbatch.current=%1\r\n").arg(c.counter)));
    }
    EXPECT_TRUE(back.contains("\r\n[bin-5]\r\n"));
    form.reset();
  }

  // Sections without blank lines between them stay so.
  prompt.asked.clear();
  // An 8-bit file with CRLF line ends and no blank lines between its sections.
  const QByteArray dense = "[uart]\r\nPort=/dev/ttyUSB3\r\n[options]\r\nbatch.current=7\r\n[bin-0]\r\nChecked=1\r\n";
  Open(dense);
  form->close();
  const QByteArray saved = ReadFile(ini);
  for (const char* header : {"[options]", "[bin-0]"})
    EXPECT_FALSE(saved.contains(QByteArray("\r\n\r\n") + header)) << header << " in\n" << saved.toStdString();
  EXPECT_TRUE(saved.startsWith("[uart]\r\nPort=/dev/ttyUSB3\r\n")) << saved.toStdString();
}

TEST_F(Windows, CaptionRowsAndLoadedSettings) {
  // 5000 bytes of pattern; the row status reports exactly this size.
  const QString img = Image("app.bin", Pattern(5000, 1));
  // Address=24576 is 0x6000, which GetAddress returns below.
  Open(Settings("/dev/ttyUSB7", "download=1",
                QStringLiteral("[bin-2]\nChecked=1\nFileName=%1\nAddress=24576\n").arg(img)));
  EXPECT_EQ(form->windowTitle(), "NORVALE Image Downloader (v1.1.4)  - " + ini);
  EXPECT_EQ(QApplication::applicationName(), "NORVALE Image Downloader (v1.1.4) ") << "the title of message boxes";
  ASSERT_EQ(form->Rows.size(), 6u);
  EXPECT_EQ(form->Rows[0]->Caption(), "Burn Bin #1");
  EXPECT_EQ(form->Rows[5]->Caption(), "Burn Bin #6");
  EXPECT_TRUE(form->Rows[2]->IsChecked());
  EXPECT_TRUE(form->Rows[2]->IsValid());
  EXPECT_EQ(form->Rows[2]->GetAddress(), 0x6000u);
  EXPECT_EQ(form->Rows[2]->StatusText(), "OK. file size = 5000 B");
  // Row 0 has no section in the file and reports the same status as a missing file.
  EXPECT_EQ(form->Rows[0]->StatusText(), "ERROR: file not exists.");
  EXPECT_EQ(form->PortSettings->Port(), "/dev/ttyUSB7");
  EXPECT_EQ(form->MaxAddrLabel->text(), "0x0008 3FFF");
  EXPECT_EQ(form->HalfAddrLabel->text(), "0x0004 3FFF");
  // The sizes are compared exactly, so any change to the initial layout shows up here.
  EXPECT_EQ(form->centralWidget()->size(), QSize(858, 800)) << "the client area below the menu";
  auto* rowsBox = form->findChild<QScrollArea*>("ScrollBox1");
  ASSERT_TRUE(rowsBox);
  EXPECT_EQ(rowsBox->height(), 286) << "the rows' box starts 286 pixels high, the log takes the rest";
  // Showing again builds no further rows.
  form->hide();
  form->show();
  EXPECT_EQ(form->Rows.size(), 6u);
  // Idle: only Start, of these three, can be pressed.
  EXPECT_TRUE(form->StartBtn->isEnabled());
  EXPECT_FALSE(form->StopBtn->isEnabled());
  EXPECT_FALSE(form->LoadBtn->isEnabled());
}

TEST_F(Windows, MapBlocksFollowTheRows) {
  // tiny is 4 bytes. half is 0x40000 bytes, which from 0x4000 ends at 0x44000.
  const QString tiny = Image("tiny.bin", "abcd"), half = Image("half.bin", QByteArray(0x40000, 'h'));
  Open(QStringLiteral("[bin-0]\nChecked=1\nFileName=%1\nAddress=16384\n[bin-1]\nChecked=1\nFileName=%2\nAddress=16384\n"
                      "[bin-2]\nChecked=1\nFileName=%1\nAddress=536870912\n[bin-3]\nChecked=0\nFileName=%1\nAddress=16384\n")
           .arg(tiny, half)
           .toUtf8());
  // The frame outlines the whole memory map, and each row's block is placed against it.
  const QRect frame = form->FullMemShape->geometry();
  QFrame* tinyBlock = form->Rows[0]->MapShape();
  EXPECT_TRUE(tinyBlock->isVisibleTo(form.get()));
  // Four bytes map to less than a pixel, yet the block is 3 pixels high so it stays visible.
  EXPECT_EQ(tinyBlock->height(), 3) << "a tiny image still shows a block";
  // The block's last pixel row is the frame's last one: address 0x4000, the start of the map, is
  // drawn lowest.
  EXPECT_EQ(tinyBlock->geometry().bottom() + 1, frame.top() + frame.height());
  QFrame* halfBlock = form->Rows[1]->MapShape();
  // MapY gives the y of an address in a frame of the given height, and a higher address gets a
  // smaller y. The block's height is therefore y(0x4000) − y(0x44000).
  EXPECT_EQ(halfBlock->height(), MapY(0x4000, 0, frame.height()) - MapY(0x44000, 0, frame.height()));
  // Blocks are inset 2 pixels from the frame's left and are 3 pixels narrower than it.
  EXPECT_EQ(halfBlock->x(), frame.x() + 2);
  EXPECT_EQ(halfBlock->width(), frame.width() - 3);
  // Address 536870912 is 0x20000000.
  EXPECT_FALSE(form->Rows[2]->MapShape()->isVisibleTo(form.get())) << "RAM images have no block";
  EXPECT_FALSE(form->Rows[3]->MapShape()->isVisibleTo(form.get())) << "unchecked rows have no block";
  // Checking the box is enough to show the block; no other call is made.
  form->Rows[3]->CheckBox1->setChecked(true);
  EXPECT_TRUE(form->Rows[3]->MapShape()->isVisibleTo(form.get()));
}

TEST_F(Windows, LogCutsClearsAndColours) {
  Open("");
  // 300 characters go in; 200 are kept after the 15-character stamp.
  form->AddLog(QString(300, 'x'), LogKindColor(lkError));
  QString line = form->LogBox->item(0)->text();
  EXPECT_EQ(line.size(), 15 + 200);
  EXPECT_TRUE(QRegularExpression("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] x").match(line).hasMatch()) << line.toStdString();
  EXPECT_EQ(form->LogBox->item(0)->background().color(), QColor(255, 100, 100));
  // Every entry is 2000 pixels wide whatever its text, which gives the list its sideways scroll
  // range.
  EXPECT_EQ(form->LogBox->item(0)->sizeHint().width(), 2000) << "the list scrolls 2000 pixels sideways";
  // With 1 + 10000 = 10001 entries nothing is cleared yet; the next AddLog finds more than 10000
  // and clears first.
  for (int i = 1; i <= 10000; ++i) form->AddLog("line", LogKindColor(lkProgress));
  EXPECT_EQ(form->LogBox->count(), 10001);
  form->AddLog("after", LogKindColor(lkSuccess));
  EXPECT_EQ(form->LogBox->count(), 1) << "the list is cleared before the line is added";
  EXPECT_EQ(form->LogBox->item(0)->background().color(), QColor(100, 255, 100));
  // The entry just added becomes the selected one.
  EXPECT_TRUE(form->LogBox->item(0)->isSelected());
  form->AddLog("two", LogKindColor(lkProgress));
  // Copying takes the selected entries, each with its stamp and each ended by CRLF.
  form->LogBox->selectAll();
  form->ActionCopyLogExecute();
  EXPECT_TRUE(QRegularExpression("^\\[[0-9:.]+\\] after\r\n\\[[0-9:.]+\\] two\r\n$")
                  .match(QApplication::clipboard()->text())
                  .hasMatch())
      << QApplication::clipboard()->text().toStdString();
  // AddLogFmt takes a printf-style format and its arguments. %x prints no 0x and no padding, so
  // 0x4000 gives "4000" after the literal "0x".
  form->AddLogFmt(LogKindColor(lkProgress), "page addr = 0x%x, size = %d, %s", 0x4000u, 8192, "x");
  EXPECT_TRUE(form->LogBox->item(form->LogBox->count() - 1)->text().endsWith("] page addr = 0x4000, size = 8192, x"));
  EXPECT_EQ(LogKindColor(lkWarning), QColor(255, 255, 100));
  EXPECT_EQ(LogKindColor(lkNotice), QColor(150, 158, 250));
  EXPECT_EQ(LogKindColor(lkProgress), QColor(Qt::white));
}

TEST_F(Windows, AMessageOfSeveralLinesShowsThemAllInOneEntry) {
  // The serial downloader's message for a port that does not open.
  const QString port = dir.filePath("no-such-port");
  // Every action is off except launch, so Start asks nothing and goes on to open the port. The
  // port is a path that does not exist, which yields the two log entries.
  Open(Settings(port, "download=0\nverify=0\nset-entry=0\nlaunch=1"));
  form->resize(1600, 700);  // wide enough that no line of it is broken
  form->StartBtnClick();
  ASSERT_EQ(form->LogBox->count(), 2) << "the message and the system's reason";
  QListWidgetItem* item = form->LogBox->item(0);
  // Continuation lines are indented by 15 blanks, the stamp's width, so they line up under the
  // first line's text.
  const QString indent(15, ' ');
  EXPECT_EQ(item->text().mid(15), "Failed to open UART port " + port + ".\n\n" + indent + "Please check UART configuration.");
  EXPECT_EQ(item->background().color(), QColor(255, 100, 100));

  // The entry is three lines high and the last line is drawn in its colour.
  form->LogBox->clearSelection();
  // processEvents lets the list lay out and paint before its geometry is read.
  QApplication::processEvents();
  const QFontMetrics metrics = form->LogBox->fontMetrics();
  const QRect entry = form->LogBox->visualItemRect(item);
  // Three lines take one font height plus two line spacings, plus 2 pixels of margin. A one-line
  // entry is the font height plus 2.
  EXPECT_EQ(entry.height(), metrics.height() + 2 * metrics.lineSpacing() + 2);
  EXPECT_EQ(form->LogBox->visualItemRect(form->LogBox->item(1)).height(), metrics.height() + 2);
  const QImage shot = form->LogBox->viewport()->grab().toImage();
  // The third line starts 1 pixel below the entry's top, plus two line spacings.
  const int lastLine = entry.top() + 1 + 2 * metrics.lineSpacing();
  int ink = 0;
  // Counts the pixels that differ from the error colour across the span where "Please check" is
  // drawn, just past the indent. More than 20 means text is there.
  for (int y = lastLine; y < lastLine + metrics.height(); ++y)
    for (int x = metrics.horizontalAdvance(indent); x < metrics.horizontalAdvance(indent + "Please check"); ++x)
      ink += QColor(shot.pixel(x, y)) != QColor(255, 100, 100);
  EXPECT_GT(ink, 20) << "the text of the third line";
  // A point near the right edge of that line still has the error colour, so the background covers
  // the entry's full height.
  EXPECT_EQ(QColor(shot.pixel(shot.width() - 30, lastLine + 2)), QColor(255, 100, 100));

  // Copied, the entry gives its lines; it counts once towards the list's limit.
  form->LogBox->selectAll();
  form->ActionCopyLogExecute();
  EXPECT_TRUE(QApplication::clipboard()->text().contains(".\r\n\r\n" + indent + "Please check UART configuration.\r\n["))
      << QApplication::clipboard()->text().toStdString();
  // i from 3 to 10000 adds 9998 entries, which with the two already there make 10000. The next
  // AddLog makes 10001, and the one after it clears the list: the same limit as for single-line
  // entries, with each entry counted once.
  for (int i = 3; i <= 10000; ++i) form->AddLog("a\nb", LogKindColor(lkProgress));
  EXPECT_EQ(form->LogBox->count(), 10000);
  form->AddLog("a\nb", LogKindColor(lkProgress));
  form->AddLog("after", LogKindColor(lkProgress));
  EXPECT_EQ(form->LogBox->count(), 1);
}

TEST(LogWrap, LinesAreBrokenAfterBlanksToTheWidth) {
  // A fixed-pitch font at 14 pixels, so a width of N 'x' characters holds exactly N characters of
  // any kind.
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(14);
  const QFontMetrics metrics(font);
  const QString time = "[12:00:00.000] ", indent(15, ' ');
  struct Case {
    const char* name;
    QString text;
    int width;  // characters
    int lines;
  };
  const QString reason = time + "unable to write img.bin.verify: it is a folder, not a regular file.";
  const Case cases[] = {
      {"fits", reason, 90, 1},
      {"broken once", reason, 70, 2},
      {"broken twice", reason, 45, 3},
      {"a word wider than the line", time + "a " + QString(100, 'p') + " b", 60, 4},
      {"each line of several",
       time + "Failed to open UART port /dev/ttyX.\n\n" + indent + "Please check UART configuration.", 40, 5},
      {"no room past the indent", reason, 15, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The width in pixels of c.width characters.
    const int width = metrics.horizontalAdvance(QString(c.width, 'x'));
    // 15 is the indent of continuation lines, the stamp's width, which the loop below checks each
    // later line for.
    const QStringList lines = WrapLogLines(c.text, metrics, width, 15);
    EXPECT_EQ(lines.size(), c.lines) << lines.join("|").toStdString();
    // Nothing lost, nothing added but the blanks of the indent.
    EXPECT_EQ(lines.join("").remove(' '), QString(c.text).remove(' ').remove('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
      // With 15 characters or fewer nothing fits past the indent, so the width is not held. That
      // case yields a single line.
      if (c.width > 15) {
        EXPECT_LE(metrics.horizontalAdvance(lines[i]), width) << lines[i].toStdString();
      }
      // The empty line from "\n\n" carries no indent.
      if (i > 0 && !lines[i].isEmpty()) {
        EXPECT_TRUE(lines[i].startsWith(indent)) << lines[i].toStdString();
      }
    }
    // Words stay whole where a blank allows it.
    if (!QString(c.name).startsWith("a word")) {
      // Joining the lines with blanks and splitting on blanks must give the same words as the
      // text, so no word was split. The over-wide word is the one case where a split has to
      // happen.
      EXPECT_EQ(lines.join(" ").split(' ', Qt::SkipEmptyParts),
                QString(c.text).replace('\n', ' ').split(' ', Qt::SkipEmptyParts));
    }
  }
}

TEST_F(Windows, LinesThatCarryAReasonAreShownWholeAtTheDefaultSize) {
  Open("");
  QApplication::processEvents();
  const QStringList messages = {
      "unable to write img.bin.verify: it is a folder, not a regular file.",
      "Burn Bin #1 (firmware.bin): ERROR: file cannot be read: Permission denied",
      "verification failed, data saved to: application-release-candidate.bin.verify",
      "batch counter is at its highest value, 2147483647, and cannot count another chip.",
      "/dev/ttyUSB0: Permission denied (serial ports here are device names such as /dev/ttyUSB0)",
      "unable to write " + QString(180, 'n') + ": it is a folder",  // cut to 200 characters, a word wider than the log
  };
  // All six messages are logged as errors at the window's default size.
  for (const QString& m : messages) form->AddLog(m, LogKindColor(lkError));
  // Each entry's text, as the list draws it across its whole extent, lies
  // within the part of the log that shows.
  auto check = [&](const char* size) {
    SCOPED_TRACE(size);
    QApplication::processEvents();
    // The visible width is the viewport's, the part not taken by the frame or a scroll bar.
    const int visible = form->LogBox->viewport()->width();
    const QFontMetrics metrics = form->LogBox->fontMetrics();
    for (int i = 0; i < form->LogBox->count(); ++i) {
      SCOPED_TRACE(messages[i].toStdString());
      QListWidgetItem* item = form->LogBox->item(i);
      // Deselected so the pixels show the error background, the colour counted as empty below.
      item->setSelected(false);
      const QRect rect = form->LogBox->visualItemRect(item);
      // This inverts the height rule: height = font height + (lines − 1) × line spacing + 2.
      const int lines = (rect.height() - 2 - metrics.height()) / metrics.lineSpacing() + 1;
      EXPECT_GE(lines, 2) << "too long for one line at this size";
      // The delegate paints the item into an image of its whole rectangle. Text that the list
      // would scroll out of view still shows there, as ink past the viewport's width.
      QStyleOptionViewItem option;
      option.initFrom(form->LogBox);
      option.rect = QRect(0, 0, rect.width(), rect.height());
      option.font = form->LogBox->font();
      option.widget = form->LogBox;
      QImage shot(rect.size(), QImage::Format_RGB32);
      QPainter painter(&shot);
      form->LogBox->itemDelegate()->paint(&painter, option, form->LogBox->model()->index(i, 0));
      painter.end();
      const QRgb background = QColor(255, 100, 100).rgb();
      int outside = 0;
      std::vector<int> inkPerLine(size_t(lines), 0);
      for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
          if (shot.pixel(x, y) == background) continue;
          if (x >= visible) ++outside;
          // Each ink pixel is counted for the line its row falls in, clamped to the first and last
          // line.
          inkPerLine[size_t(std::min(lines - 1, std::max(0, (y - 1) / metrics.lineSpacing())))]++;
        }
      EXPECT_EQ(outside, 0);
      for (int n : inkPerLine) EXPECT_GT(n, 20) << "every line holds text";
    }
  };
  check("default size");
  // At 700 pixels wide the lines wrap narrower, and the same checks must hold.
  form->resize(700, form->height());
  check("narrower");
  // Copied, an entry is still its message on one line.
  form->LogBox->clearSelection();
  // Only the first entry is selected, so the clipboard ends with it alone.
  form->LogBox->item(0)->setSelected(true);
  form->ActionCopyLogExecute();
  EXPECT_TRUE(QApplication::clipboard()->text().endsWith("] " + messages[0] + "\r\n"));
}

TEST(OptionsGrid, NamesOrderBoldAndHints) {
  // As these cases show, a word break goes before a capital that follows a lowercase letter or a
  // digit. A run of capitals, as in "URLPort", stays whole.
  EXPECT_EQ(SplitCamelCase("RedownloadOnFailure"), "Redownload On Failure");
  EXPECT_EQ(SplitCamelCase("UseScript"), "Use Script");
  EXPECT_EQ(SplitCamelCase("HasLimit"), "Has Limit");
  EXPECT_EQ(SplitCamelCase("URLPort2Name"), "URLPort2 Name");
  // The lowercase prefix of the enum name is dropped.
  EXPECT_EQ(EnumValueText("eftW25Q"), "W25Q");

  TPropForm grid;
  TPortSettings port;
  // Attach fills the grid from the object's properties and sets the given window title.
  grid.Attach(&port, "Setup UART");
  EXPECT_EQ(grid.windowTitle(), "Setup UART");
  QTreeWidget* t = grid.Grid();
  QStringList names;
  for (int i = 0; i < t->topLevelItemCount(); ++i) names << t->topLevelItem(i)->text(0);
  EXPECT_EQ(names, (QStringList{"Baud", "Parity", "Data Bits", "Stop Bits", "Port", "Timeout"}));
  EXPECT_EQ(t->topLevelItem(0)->text(1), "115200");
  // Bold marks a value other than its declared default. A number with no declared default is bold;
  // an empty text is not.
  EXPECT_TRUE(t->topLevelItem(0)->font(1).bold()) << "a number without declared default";
  EXPECT_FALSE(t->topLevelItem(1)->font(1).bold()) << "an empty text";
  EXPECT_TRUE(t->topLevelItem(4)->font(1).bold());
  // Choosing a row shows its hint in the memo.
  t->setCurrentItem(t->topLevelItem(4));
  EXPECT_TRUE(grid.MemoInfo()->toPlainText().startsWith("* Fill in COMXX (e.g. COM3) to specify an UART;\n"));
  t->setCurrentItem(t->topLevelItem(0));
  EXPECT_EQ(grid.MemoInfo()->toPlainText(),
            "Supported baud rates:\n110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, "
            "115200, 128000, 230400, 256000, 460800, 921600");
  t->setCurrentItem(t->topLevelItem(5));
  EXPECT_EQ(grid.MemoInfo()->toPlainText(), "Unit: ms");
  // 50 is refused; the previous 10000 stays, both in the object and in the grid's text.
  grid.EditValue(t->topLevelItem(5), "50");
  EXPECT_EQ(port.Timeout(), 10000);
  EXPECT_EQ(t->topLevelItem(5)->text(1), "10000");
  grid.EditValue(t->topLevelItem(5), "2500");
  EXPECT_EQ(port.Timeout(), 2500);
  grid.EditValue(t->topLevelItem(4), "/dev/ttyACM0");
  EXPECT_EQ(port.Port(), "/dev/ttyACM0");
  grid.Detach();

  TOperations ops;
  // SetDownload(true) puts Download at its declared default, which the bold checks below rely on.
  ops.SetDownload(true);
  grid.Attach(&ops, "Setup Downloading Options");
  names.clear();
  for (int i = 0; i < t->topLevelItemCount(); ++i) names << t->topLevelItem(i)->text(0);
  EXPECT_EQ(names, (QStringList{"Download", "Verify Download", "SetEntryAddress", "Launch App", "Use Script",
                                "Read Protection"}));
  EXPECT_FALSE(t->topLevelItem(0)->font(1).bold()) << "Download is at its declared default";
  EXPECT_TRUE(t->topLevelItem(3)->font(1).bold()) << "Launch App is off, its default is on";
  EXPECT_FALSE(t->topLevelItem(4)->font(1).bold());
  QTreeWidgetItem* verify = t->topLevelItem(1);
  EXPECT_EQ(verify->text(1), "");
  // Verify shows no value of its own; its settings are its two children.
  ASSERT_EQ(verify->childCount(), 2);
  EXPECT_EQ(verify->child(1)->text(0), "Redownload On Failure");
  EXPECT_EQ(t->topLevelItem(2)->text(1), "(TOpSetEntry)");
  EXPECT_EQ(t->topLevelItem(2)->foreground(1).color(), QColor(128, 0, 0)) << "class values are maroon too";
  t->setCurrentItem(verify->child(0));
  // A child's path: the lowercased class name, then each level, each followed by a dot.
  EXPECT_EQ(grid.PathOf(verify->child(0)), "toperations.verifydownload.enabled.");
  EXPECT_EQ(grid.MemoInfo()->toPlainText(), "");
  // Checking the box in column 1 writes through to the object at once, and the value then matches
  // its default.
  verify->child(0)->setCheckState(1, Qt::Checked);
  EXPECT_TRUE(ops.VerifyDownload()->Enabled());
  EXPECT_FALSE(verify->child(0)->font(1).bold());
  grid.Detach();

  TOpBatch batch;
  grid.Attach(&batch, "Setup Batch Options");
  ASSERT_EQ(t->topLevelItemCount(), 2);
  EXPECT_EQ(t->topLevelItem(1)->text(0), "Counter");
  QStringList counter;
  for (int i = 0; i < t->topLevelItem(1)->childCount(); ++i) counter << t->topLevelItem(1)->child(i)->text(0);
  EXPECT_EQ(counter, (QStringList{"Current", "Limit", "Has Limit"}));
  grid.Detach();
}

TEST_F(Windows, StartAsksAndStopsWhenTold) {
  struct Case {
    const char* name;
    QString options;
    bool answer;
    QStringList asked;
    bool downloader;
  };
  // The question asked when Download or Verify is on but no row is checked.
  const QString none = "confirm|Warning|No bin file is selected to be downloaded or verified.\n\nAre you sure to proceed?";
  const std::vector<Case> cases = {
      {"every action off", "download=0\nverify=0\nset-entry=0\nlaunch=0", true,
       {"warning|Warning|Nothing is selected.\n\nPlease select one or more actions."}, false},
      {"no row, answered No", "download=1", false, {none}, false},
      {"no row, answered Yes", "download=1", true, {none}, true},
      {"only launch: no row question", "download=0\nverify=0\nset-entry=0\nlaunch=1", true, {}, true},
      {"entry out of range", "entry=0x100", true, {"error|Error|Entry address is out of valid range."}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh prompt per case, so asked holds only this case's boxes and the case's answer is
    // used.
    prompt = FakePrompt();
    prompt.answer = c.answer;
    Open(Settings(dir.filePath("no-such-port"), c.options));
    form->StartBtnClick();
    EXPECT_EQ(prompt.asked, c.asked);
    // A downloader exists only when Start got past every question.
    EXPECT_EQ(bool(form->Downloader), c.downloader);
    if (form->Downloader) {
      // The window sets the family key to "alder"; one made by CreateDownloader alone has "birch"
      // (see DownloadControl).
      EXPECT_EQ(form->Downloader->FamilyKey, "alder");
      // The port path does not exist, so the downloader ends up closed and Start is enabled again.
      EXPECT_EQ(form->Downloader->State, dsClosed) << "the port does not exist";
      EXPECT_TRUE(LogTexts().join("\n").contains("Failed to open UART port")) << LogTexts().join("\n").toStdString();
    }
    EXPECT_TRUE(form->StartBtn->isEnabled());
    form.reset();
  }
}

TEST_F(Windows, AnEntryAddressThatIsNo32BitNumberIsRefusedAndKept) {
  // Cut to 32 bits, each of these would be 0x4000 and launch the application
  // there; on either road Start refuses it, and the settings file keeps it.
  for (const char* port : {"no-such-port", "DAPLink"}) {
    // Hex written with 0x or with $, a negative decimal and a large decimal. For example,
    // −4294950912 + 2^32 = 16384 = 0x4000.
    for (const char* entry : {"0x100004000", "$100004000", "-4294950912", "99999999999"}) {
      SCOPED_TRACE(std::string(port) + " " + entry);
      prompt = FakePrompt();
      // The serial road is a missing port path and the probe road is "DAPLink"; set-entry is on so
      // the entry is used.
      Open(Settings(port, QStringLiteral("entry=%1\nset-entry=1").arg(entry)));
      form->StartBtnClick();
      EXPECT_EQ(prompt.asked, QStringList{"error|Error|Entry address is out of valid range."});
      EXPECT_FALSE(form->Downloader);
      // The settings file keeps the text exactly as written.
      EXPECT_EQ(TIniFile(ini).ReadString("options", "entry", "?"), entry);
      form.reset();
    }
  }
}

TEST_F(Windows, ABatchLimitThatIsNoWholeNumberIsRefusedAndKept) {
  // Read as no limit, each of these would let the batch run without end;
  // with the batch off the limit is not used.
  for (const char* limit : {"1e3", "5 chips", "4294967296", "0x100000005"}) {
    for (bool batchOn : {true, false}) {
      SCOPED_TRACE(std::string(limit) + (batchOn ? ", batch on" : ", batch off"));
      prompt = FakePrompt();
      Open(Settings(dir.filePath("no-such-port"),
                    QStringLiteral("batch=%1\nbatch.limit=%2\nverify=0\ndownload=0").arg(batchOn).arg(limit)));
      form->StartBtnClick();
      // With the batch on, Start reads the limit and refuses it. With the batch off, Start goes on
      // to make a downloader and shows no box.
      if (batchOn) {
        EXPECT_EQ(prompt.asked,
                  QStringList{QStringLiteral("error|Error|Batch limit \"%1\" is not a whole number from -2147483648 "
                                             "to 2147483647.")
                                  .arg(limit)});
        EXPECT_FALSE(form->Downloader);
      } else {
        EXPECT_TRUE(prompt.asked.isEmpty()) << prompt.asked.join("\n").toStdString();
        EXPECT_TRUE(form->Downloader);
      }
      form.reset();
      // Closing the window saved the settings, and the limit is still the text that was given.
      EXPECT_EQ(TIniFile(ini).ReadString("options", "batch.limit", "?"), limit);
    }
  }
}

TEST(DownloadControl, DownloaderChosenByThePortText) {
  TOperations ops;
  TOpBatch batch;
  TPortSettings port;
  port.SetTimeout(2500);
  // A bare number gets the "COM" prefix; other port texts are kept as they are.
  for (const char* text : {"COM3", "3", "/dev/ttyUSB0"}) {
    port.SetPort(text);
    std::unique_ptr<TDownloader> dl(CreateDownloader(port, &ops, &batch));
    auto* serial = dynamic_cast<TDownloaderUART*>(dl.get());
    ASSERT_TRUE(serial) << text;
    EXPECT_EQ(serial->Uart()->Port(), QString(text) == "3" ? "COM3" : text) << "port settings applied";
  }
  struct Probe { const char* text; const char* filter; };
  // "DAPLink" alone, in any case, gives an empty filter. "DAPLINK-2" is kept whole as the filter.
  for (const Probe& p : {Probe{"DAPLink", ""}, Probe{"daplink", ""}, Probe{"DAPLINK-2", "DAPLINK-2"}}) {
    port.SetPort(p.text);
    std::unique_ptr<TDownloader> dl(CreateDownloader(port, &ops, &batch));
    auto* probe = dynamic_cast<TDownloaderDAPLinkAlder*>(dl.get());
    ASSERT_TRUE(probe) << p.text;
    EXPECT_EQ(probe->PortFilter, p.filter);
    // The port's timeout becomes the probe's target timeout.
    EXPECT_EQ(probe->TargetTimeout, 2500) << "port settings applied";
    EXPECT_EQ(probe->FamilyKey, "birch") << "until the main window sets it";
  }
}

// The probe road: the simulated probe of libdapbridge, its flash kept in a file.
QString ProbeScenario(const QString& dir, const QString& extra = QString()) {
  // Writes a scenario for the simulated probe: no RTT, the flash kept in flash.bin in the given
  // folder, and any extra lines such as a bandwidth. The probe finds it through
  // DAPBRIDGE_SCENARIO, which each test unsets when done. The flash path is returned so tests can
  // read what was written.
  const QString path = dir + "/scenario.ini";
  WriteFile(path, QStringLiteral("[probe]\nrtt = none\nflash_image = %1/flash.bin\n%2\n").arg(dir, extra).toUtf8());
  qputenv("DAPBRIDGE_SCENARIO", path.toLocal8Bit());
  return dir + "/flash.bin";
}

TEST_F(Windows, ProbeDownloadFromStartToDone) {
  const QString flash = ProbeScenario(dir.path());
  const QByteArray bytes = Pattern(20000, 4);
  const QString img = Image("app.bin", bytes);
  // Verify on and entry 0x8000. The row's address is written as hex text in the file.
  Open(Settings("DAPLink", "batch=0\nverify=1\nentry=0x8000",
                QStringLiteral("[bin-0]\nChecked=1\nFileName=%1\nAddress=0x8000\n").arg(img)));
  form->StartBtnClick();
  ASSERT_TRUE(form->Downloader);
  EXPECT_EQ(form->Downloader->FamilyKey, "alder");
  EXPECT_FALSE(form->ForceBtn->isEnabled()) << "the probe never waits in state 1";
  // Waits for both "done." and an enabled Start, so the run has fully ended before flash is read.
  ASSERT_TRUE(WaitFor([&] { return LogTexts().contains("done.") && form->StartBtn->isEnabled(); }))
      << LogTexts().join("\n").toStdString();
  // Unset before the checks, so later tests do not pick up this scenario.
  qunsetenv("DAPBRIDGE_SCENARIO");
  EXPECT_EQ(ReadFile(flash).mid(0x8000, bytes.size()), bytes);
  // 0x87FFC holds the last four bytes below 0x88000, where flash ends. They hold the entry 0x8000,
  // low byte first.
  EXPECT_EQ(ReadFile(flash).mid(0x87FFC, 4), QByteArray("\x00\x80\x00\x00", 4)) << "the entry in the special page";
  // The bar's full scale is 1000.
  EXPECT_EQ(form->Rows[0]->ProgressBar->value(), 1000) << "the bar reached the image's end";
  EXPECT_EQ(form->LogBox->item(form->LogBox->count() - 1)->background().color(), QColor(100, 255, 100));
  // Force after a finished run is refused with an error box.
  form->ForceBtnClick();
  EXPECT_EQ(prompt.asked.last(), "error|Error|not avaliable now.");
}

TEST_F(Windows, RestartOnTheProbeKeepsLoadAndForceDisabled) {
  // A bandwidth of 16384 slows the transfer so Restart can be pressed while it runs.
  ProbeScenario(dir.path(), "bandwidth = 16384");
  const QByteArray bytes = Pattern(16384, 6);
  const QString img = Image("app.bin", bytes);
  Open(Settings("DAPLink", "batch=0\nset-entry=0",
                QStringLiteral("[bin-0]\nChecked=1\nFileName=%1\nAddress=0x4000\n").arg(img)));
  form->StartBtnClick();
  ASSERT_TRUE(WaitFor([&] { return form->Rows[0]->ProgressBar->value() > 0; })) << LogTexts().join("\n").toStdString();
  ASSERT_TRUE(form->RestartBtn->isEnabled());
  form->RestartBtnClick();
  EXPECT_FALSE(form->ForceBtn->isEnabled());
  EXPECT_FALSE(form->LoadBtn->isEnabled());
  EXPECT_TRUE(form->StopBtn->isEnabled());
  ASSERT_TRUE(WaitFor([&] { return LogTexts().contains("done.") && form->StartBtn->isEnabled(); }))
      << LogTexts().join("\n").toStdString();
  // One wait per start: the first run and the restart.
  EXPECT_EQ(LogTexts().count("waiting for target device"), 2);
  EXPECT_FALSE(form->ForceBtn->isEnabled());
  EXPECT_FALSE(form->LoadBtn->isEnabled());
  qunsetenv("DAPBRIDGE_SCENARIO");
}

TEST_F(Windows, ClosingTheWindowDuringAProbeTransfer) {
  // A bandwidth of 32768 keeps 65536 bytes transferring for a while, long enough to close the
  // window mid-transfer.
  ProbeScenario(dir.path(), "bandwidth = 32768");
  const QString img = Image("app.bin", Pattern(65536, 5));
  Open(Settings("DAPLink", "batch=0",
                QStringLiteral("[bin-0]\nChecked=1\nFileName=%1\nAddress=0x4000\n").arg(img)));
  form->StartBtnClick();
  ASSERT_TRUE(WaitFor([&] { return form->Rows[0]->ProgressBar->value() > 0; })) << LogTexts().join("\n").toStdString();
  // The QPointer turns null when the downloader is deleted, so its lifetime can be watched without
  // a dangling pointer.
  QPointer<TDownloader> dl = form->Downloader;
  ASSERT_TRUE(dl->WorkerRunning());
  form->close();
  form.reset();  // the window goes while the worker still transfers
  EXPECT_TRUE(dl) << "the downloader waits for its worker";
  // Waits until the downloader is gone and no async calls or posts to the UI thread remain, so the
  // next test inherits none.
  ASSERT_TRUE(WaitFor([&] { return dl.isNull() && LiveAsyncCalls() == 0 && PendingUiThreadPosts() == 0; }));
  qunsetenv("DAPBRIDGE_SCENARIO");
}

TEST_F(Windows, AnAbortedProbeTransferEndsBeforeAnotherCanStart) {
  const QString flash = ProbeScenario(dir.path(), "bandwidth = 32768");
  const QByteArray bytes = Pattern(65536, 7);
  const QString img = Image("app.bin", bytes);
  Open(Settings("DAPLink", "batch=0\nset-entry=0",
                QStringLiteral("[bin-0]\nChecked=1\nFileName=%1\nAddress=0x8000\n").arg(img)));
  form->StartBtnClick();
  ASSERT_TRUE(WaitFor([&] { return form->Rows[0]->ProgressBar->value() > 0; })) << LogTexts().join("\n").toStdString();
  // Stop is pressed while a slow transfer of 65536 bytes is under way.
  form->StopBtnClick();
  // The transfer under way cannot be stopped: until it has ended nothing
  // else may start, and the log does not say "aborted" yet.
  for (QPushButton* b : {form->StartBtn, form->LoadBtn, form->ForceBtn, form->RestartBtn, form->StopBtn})
    EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
  EXPECT_FALSE(form->ToolFlashDump->isEnabled());
  EXPECT_FALSE(form->OpenIniFile->isEnabled());
  EXPECT_FALSE(LogTexts().contains("aborted"));
  // Start is enabled again only once the transfer has ended.
  ASSERT_TRUE(WaitFor([&] { return form->StartBtn->isEnabled(); })) << LogTexts().join("\n").toStdString();
  EXPECT_EQ(LogTexts().last(), "aborted");
  EXPECT_TRUE(form->ToolFlashDump->isEnabled());
  EXPECT_FALSE(form->StopBtn->isEnabled());
  EXPECT_EQ(ReadFile(flash).mid(0x8000, bytes.size()), bytes) << "the aborted transfer had ended";

  // The address corrected, the image goes there, and nothing else changes.
  const QByteArray before = ReadFile(flash);
  ProbeScenario(dir.path());  // a fast link now
  // SetBin takes the address, the file and whether the row is checked.
  form->Rows[0]->SetBin(0x20000, img, true);
  form->StartBtnClick();
  ASSERT_TRUE(WaitFor([&] { return LogTexts().contains("done.") && form->StartBtn->isEnabled(); }))
      << LogTexts().join("\n").toStdString();
  ASSERT_TRUE(WaitFor([] { return LiveAsyncCalls() == 0 && PendingUiThreadPosts() == 0; }));
  qunsetenv("DAPBRIDGE_SCENARIO");
  // The second run's worker and UI posts have all finished, so the flash file is final.
  QByteArray after = ReadFile(flash);
  EXPECT_EQ(after.mid(0x20000, bytes.size()), bytes);
  // Putting the old bytes back at 0x20000 makes the whole image comparable, so any other
  // difference means a write elsewhere.
  after.replace(0x20000, bytes.size(), before.mid(0x20000, bytes.size()));
  EXPECT_TRUE(after == before) << "written elsewhere";
  // Only the first run was aborted.
  EXPECT_EQ(LogTexts().count("aborted"), 1);
}

TEST_F(Windows, AnAbortOnTheSerialPortEndsWhatTheDownloaderStarted) {
  // Aborted while pages are written, the serial downloader has ended at once;
  // aborted while it waits after the launch, it ends with that wait.
  struct Case {
    const char* name;
    const char* abortAt;  // the log line after which Abort is pressed
    QStringList lines;    // from the abort on
  };
  const Case cases[] = {
      {"writing pages", "page addr = 0x8000, size = 8192", {"closed with reason ccShutdown", "aborted"}},
      {"waiting after the launch", "launching app ...", {"closed with reason ccShutdown", "app launched.", "aborted"}},
  };
  const QByteArray bytes = Pattern(20000, 8);
  const QString img = Image("app.bin", bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new simulation per case. 50 ms per page slows the writing so the abort lands while pages
    // are written.
    auto sim = std::make_unique<bootsim::BootSim>();
    sim->SetPageWriteMs(50);
    Open(Settings(QString::fromStdString(sim->PtyPath()), "batch=0\nverify=0",
                  QStringLiteral("[bin-0]\nChecked=1\nFileName=%1\nAddress=0x8000\n").arg(img)));
    // Abort is pressed as soon as the line is in the log, before the next
    // step of the downloader can run.
    int abortedAt = -1;
    bool busy = false;
    // Runs for each row added to the log. The guard fires only once, on the first time the newest
    // entry is the case's line.
    QObject::connect(form->LogBox->model(), &QAbstractItemModel::rowsInserted, form.get(), [&] {
      if (abortedAt >= 0 || LogTexts().last() != c.abortAt) return;
      // Entries from this index on are the ones after the line.
      abortedAt = int(LogTexts().size());
      // Queued, so Stop runs from the event loop after the row insertion has returned, not inside
      // the model's signal.
      QMetaObject::invokeMethod(
          form.get(),
          [&] {
            form->StopBtnClick();
            // busy records whether Start was still disabled right after Stop. It is, only in the
            // wait after the launch.
            busy = !form->StartBtn->isEnabled();
          },
          Qt::QueuedConnection);
    });
    form->StartBtnClick();
    // The simulated chip announces itself to the downloader that is waiting for it.
    sim->Announce();
    ASSERT_TRUE(WaitFor([&] { return LogTexts().contains("aborted"); })) << LogTexts().join("\n").toStdString();
    EXPECT_EQ(LogTexts().mid(abortedAt), c.lines) << LogTexts().join("\n").toStdString();
    EXPECT_EQ(busy, c.lines.contains("app launched."));
    EXPECT_TRUE(form->StartBtn->isEnabled());

    // Started again at a corrected address, with the chip reset: the image
    // goes there.
    sim = std::make_unique<bootsim::BootSim>();
    form->PortSettings->SetPort(QString::fromStdString(sim->PtyPath()));
    form->Rows[0]->SetBin(0x20000, img, true);
    form->StartBtnClick();
    sim->Announce();
    // This run adds one "app launched.", and the aborted run added one more when it was aborted
    // after the launch: 1 + busy is 1 or 2.
    ASSERT_TRUE(WaitFor([&] { return LogTexts().count("app launched.") == 1 + busy && form->StartBtn->isEnabled(); }))
        << LogTexts().join("\n").toStdString();
    auto flash = sim->ReadFlash(0x20000, size_t(bytes.size()));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(flash.data()), qsizetype(flash.size())), bytes);
    EXPECT_EQ(LogTexts().count("aborted"), 1);
    form.reset();
  }
}

TEST_F(Windows, BusyWhileWaitingAndSettingsSavedOnClose) {
  bootsim::BootSim sim;
  const QString img = Image("a.bin", Pattern(4000, 2));
  Open(Settings(QString::fromStdString(sim.PtyPath()), "batch=1",
                QStringLiteral("[bin-0]\nChecked=1\nFileName=%1\nAddress=16384\n").arg(img)));
  form->StartBtnClick();
  ASSERT_TRUE(form->Downloader);
  // With the batch on and no chip announced, the downloader waits.
  ASSERT_EQ(form->Downloader->State, dsWaiting) << LogTexts().join("\n").toStdString();
  EXPECT_FALSE(form->StartBtn->isEnabled());
  // The settings buttons stay disabled while a download is on.
  for (QPushButton* settings : {form->OptionsBtn, form->OptionsBtn1, form->UartSetup, form->ScriptBtn})
    EXPECT_FALSE(settings->isEnabled()) << settings->text().toStdString();
  EXPECT_TRUE(form->StopBtn->isEnabled());
  EXPECT_TRUE(form->RestartBtn->isEnabled());
  EXPECT_TRUE(form->ForceBtn->isEnabled());
  EXPECT_TRUE(form->LoadBtn->isEnabled());
  EXPECT_FALSE(form->OpenIniFile->isEnabled());
  EXPECT_FALSE(form->ActionImportHex->isEnabled());
  EXPECT_FALSE(form->ToolFlashDump->isEnabled());
  // The row is disabled so its file and address cannot change during the download, and its
  // progress bar shows.
  EXPECT_FALSE(form->Rows[0]->isEnabled());
  EXPECT_TRUE(form->Rows[0]->ProgressBar->isVisible());

  // Closing during the download: settings first, then the downloader stops.
  form->PortSettings->SetBaud(460800);
  QPointer<TDownloader> dl = form->Downloader;
  // Closing saves the settings, ends the downloader with ccShutdown and drops the window's
  // pointer. The object itself is released later.
  form->close();
  EXPECT_TRUE(TIniFile(ini).ReadInteger("uart", "Baud", 0) == 460800);
  EXPECT_FALSE(form->Downloader);
  EXPECT_TRUE(LogTexts().contains("closed with reason ccShutdown"));
  ASSERT_TRUE(WaitFor([&] { return dl.isNull(); })) << "the old downloader is released";
}

TEST_F(Windows, SavesOnAFullDiskKeepTheOldFilesAndSaySo) {
  // No file of this process grows past 100 bytes, as on a full disk: each
  // save the user asked for says so in a box and leaves the file as it was.
  const QString a = Image("a.bin", QByteArray(200, 'A'));
  const QByteArray settings =
      QStringLiteral("[options]\ndownload=1\n[bin-0]\nChecked=1\nFileName=%1\nAddress=16384\n[mine]\nkept=1\n")
          .arg(a)
          .toUtf8();
  Open(settings);
  // Set after Open; the mode is checked at the end to be unchanged by the failed save.
  ASSERT_EQ(chmod(ini.toLocal8Bit().constData(), 0600), 0);
  const QString tooLarge = QString::fromLocal8Bit(strerror(EFBIG));
  const QString merged = Image("merged.bin", "older merge");
  // TMPDIR is redirected so that the import's temporary images land where the test can check they
  // are gone. It is restored after the block.
  const QByteArray oldTmp = qgetenv("TMPDIR");
  QTemporaryDir tmp;
  qputenv("TMPDIR", tmp.path().toLocal8Bit());
  // The merge target already holds 11 bytes, which must survive the failed save.
  prompt.saveResult = merged;
  // Two images: the first fits, the second does not; neither stays.
  prompt.openResult = Image(
      "in.hex",
      (QStringList{DataRecord(0x4000, Pattern(4, 1)), DataRecord(0x6000, Pattern(200, 2)), ":00000001FF"}.join("\n"))
          .toLatin1());
  {
    // With the 100-byte limit, three writes fail in order: the merge of the 200-byte a.bin, the
    // 200-byte second HEX image, and the settings saved on close. That gives three boxes.
    FileSizeLimit full(100);
    form->FileMergeExecute();
    form->ActionImportHexExecute();
    form->close();
  }
  qputenv("TMPDIR", oldTmp);
  ASSERT_EQ(prompt.asked.size(), 3) << prompt.asked.join("\n").toStdString();
  EXPECT_EQ(prompt.asked[0], "error|Error|Unable to write file \"" + merged + "\": " + tooLarge);
  // The temporary image is named in TMPDIR, starts with "flashgate-" and ends in ".bin".
  EXPECT_TRUE(prompt.asked[1].startsWith("error|Error|Unable to write file \"" + tmp.path() + "/flashgate-"))
      << prompt.asked[1].toStdString();
  EXPECT_TRUE(prompt.asked[1].endsWith(".bin\": " + tooLarge)) << prompt.asked[1].toStdString();
  EXPECT_EQ(prompt.asked[2], "error|Error|Unable to write settings file \"" + ini + "\": " + tooLarge);
  EXPECT_EQ(ReadFile(merged), "older merge");
  EXPECT_EQ(FolderEntries(tmp.path()), QStringList()) << "no temporary image left";
  // The 4-byte first image fit, but no row kept it.
  for (TBinSelForm* r : {form->Rows[1], form->Rows[2]}) EXPECT_FALSE(r->IsChecked()) << "no row took an image";
  EXPECT_EQ(ReadFile(ini), settings);
  // Nothing besides the four known files is left in the test folder.
  EXPECT_EQ(FolderEntries(dir.path()), (QStringList{"a.bin", "in.hex", "merged.bin", "settings.ini"}));
  struct stat st;
  ASSERT_EQ(stat(ini.toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, mode_t(0600));

  // Once no window is left to show a box, the console tells it.
  Open(settings);
  form->hide();
  prompt.asked.clear();
  // The console is a pipe here: a file would not grow either.
  int console[2];
  // A pipe stands in for stderr. Its write end is closed after stderr is restored, so the read
  // loop reaches end of file.
  ASSERT_EQ(pipe(console), 0);
  const int oldStderr = dup(2);
  dup2(console[1], 2);
  {
    // A limit of 0 makes any write fail.
    FileSizeLimit full(0);
    QCloseEvent close;
    // The close event is sent directly because the window is hidden.
    QApplication::sendEvent(form.get(), &close);
  }
  dup2(oldStderr, 2);
  close(oldStderr);
  close(console[1]);
  std::string told;
  char buffer[4096];
  for (ssize_t n; (n = read(console[0], buffer, sizeof buffer)) > 0;) told.append(buffer, size_t(n));
  close(console[0]);
  // The console line starts with "flashgate: " and ends with a newline.
  EXPECT_NE(told.find(("flashgate: Unable to write settings file \"" + ini + "\": " + tooLarge + "\n").toStdString()),
            std::string::npos)
      << told;
  EXPECT_EQ(prompt.asked, QStringList());
  EXPECT_EQ(ReadFile(ini), settings);
}

TEST_F(Windows, WholeDownloadFromStartToAppLaunched) {
  bootsim::BootSim sim;
  const QByteArray bytes = Pattern(20000, 3);
  const QString img = Image("app.bin", bytes);
  Open(Settings(QString::fromStdString(sim.PtyPath()), "batch=0\nverify=1\nlaunch=1",
                QStringLiteral("[bin-0]\nChecked=1\nFileName=%1\nAddress=0x8000\n").arg(img)));
  form->StartBtnClick();
  ASSERT_TRUE(form->Downloader);
  // The downloader waits until the chip announces itself.
  ASSERT_EQ(form->Downloader->State, dsWaiting);
  sim.Announce();
  ASSERT_TRUE(WaitFor([&] { return LogTexts().contains("app launched."); })) << LogTexts().join("\n").toStdString();
  ASSERT_TRUE(WaitFor([&] { return form->StartBtn->isEnabled(); }));
  auto flash = sim.ReadFlash(0x8000, size_t(bytes.size()));
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(flash.data()), qsizetype(flash.size())), bytes);
  // One launch of the flashed application.
  EXPECT_EQ(sim.FlashLaunches(), 1);
  EXPECT_EQ(form->Rows[0]->ProgressBar->value(), 1000) << "the bar reached the image's end";
  EXPECT_TRUE(form->Rows[0]->ProgressBar->isVisible());
  // Stop after a finished download hides the bar.
  form->StopBtnClick();
  EXPECT_FALSE(form->Rows[0]->ProgressBar->isVisible());
  // Start after a finished download frees the previous downloader first.
  QPointer<TDownloader> first = form->Downloader;
  // A new Start replaces the downloader. The old one is deleted later, so the test waits for it.
  form->StartBtnClick();
  EXPECT_NE(form->Downloader.data(), first.data());
  ASSERT_TRUE(WaitFor([&] { return first.isNull(); }));
  form->StopBtnClick();
}

TEST_F(Windows, AChipGivenUpTurnsTheRowOfItsImageRed) {
  bootsim::BootSim sim;
  // 200 ms per page leaves time to send a line in the middle of the download.
  sim.SetPageWriteMs(200);
  const QString img = Image("app.bin", Pattern(20000, 4));
  Open(Settings(QString::fromStdString(sim.PtyPath()), "batch=1\nverify=0",
                QStringLiteral("[bin-0]\nChecked=1\nFileName=%1\nAddress=0x8000\n").arg(img)));
  form->StartBtnClick();
  sim.Announce();
  // 0xA000 is the image's second page: 0x8000 + 8192.
  ASSERT_TRUE(WaitFor([&] { return LogTexts().contains("page addr = 0xa000, size = 8192"); }))
      << LogTexts().join("\n").toStdString();
  // An unexpected line from the chip while pages are written makes the window give this chip up.
  sim.SendLine("Boot ROM panic");
  ASSERT_TRUE(WaitFor([&] { return LogTexts().contains("device failed: Burn Bin #1 (app.bin) was not done."); }))
      << LogTexts().join("\n").toStdString();
  EXPECT_EQ(form->Rows[0]->StatusText(), "ERROR: the last device failed at this image.");
  EXPECT_EQ(form->Rows[0]->InfoText->styleSheet(), "color: red;");
  form->StopBtnClick();
}

TEST_F(Windows, HexImportFillsFreeRowsThenSaysTooMany) {
  Open("");
  QStringList lines;
  // Seven sections, one per flash page, each of 4 bytes (the last at
  // 0x10000, past an extended linear address record).
  for (int s = 0; s < 6; ++s) lines << DataRecord(uint16_t(0x4000 + s * 0x2000), Pattern(4, s));
  // The extended linear address record sets the upper 16 address bits to 0x0001, so the data
  // record at 0x0000 after it lands at 0x10000. The end-of-file record follows.
  lines << ":020000040001F9" << DataRecord(0x0000, Pattern(4, 6)) << ":00000001FF";
  prompt.openResult = dir.filePath("in.hex");
  WriteFile(prompt.openResult, lines.join("\n").toLatin1());
  form->ActionImportHexExecute();
  // Six rows fill; the seventh section gives one box with no title.
  EXPECT_EQ(prompt.asked, QStringList{"message||Too many bin files."});
  for (int i = 0; i < 6; ++i) {
    TBinSelForm* r = form->Rows[size_t(i)];
    EXPECT_TRUE(r->IsChecked());
    EXPECT_TRUE(r->IsValid()) << r->StatusText().toStdString();
    EXPECT_EQ(r->GetAddress(), uint32_t(0x4000 + i * 0x2000));
    // For example, 0xA000 gives "0X0000A000" after toUpper, and the replace turns it back into
    // "0x0000A000".
    EXPECT_EQ(r->Edit1->text(), QStringLiteral("0x%1").arg(0x4000 + i * 0x2000, 8, 16, QChar('0')).toUpper().replace("0X", "0x"));
    EXPECT_EQ(ReadFile(r->GetFileName()), Pattern(4, i));
    // The import wrote these images; the test removes them.
    QFile::remove(r->GetFileName());
  }
}

TEST_F(Windows, HexImportOfAPageWithAGapFillsOneRowThatStartDoesNotQuestion) {
  // Data at 0x4000 to 0x40FF and at 0x4200 to 0x42FF, as linkers leave it:
  // one row, the gap 0xFF; merged, the file's bytes.
  Open(Settings("COM1", "download=1\nverify=1"));
  QStringList lines;
  // 0x300 bytes span 0x4000 to 0x42FF, and the middle 0x100 bytes stay 0xFF.
  QByteArray expected(0x300, char(0xFF));
  // Each block of 0x100 bytes is written as 16 records of 16 bytes.
  for (int a : {0x4000, 0x4200})
    for (int o = 0; o < 0x100; o += 16) {
      lines << DataRecord(uint16_t(a + o), Pattern(16, a + o));
      expected.replace(a - 0x4000 + o, 16, Pattern(16, a + o));
    }
  lines << ":00000001FF";
  prompt.openResult = Image("gap.hex", lines.join("\r\n").toLatin1());
  form->ActionImportHexExecute();
  EXPECT_EQ(prompt.asked, QStringList());
  TBinSelForm* r = form->Rows[0];
  ASSERT_TRUE(r->IsChecked());
  EXPECT_EQ(r->GetAddress(), 0x4000u);
  EXPECT_EQ(ReadFile(r->GetFileName()), expected);
  EXPECT_FALSE(form->Rows[1]->IsChecked()) << "one row";
  prompt.saveResult = dir.filePath("merged.bin");
  form->FileMergeExecute();
  EXPECT_EQ(ReadFile(prompt.saveResult), expected);
  // The rows' state is handed to CheckBinRows; a true result and no box mean the single row passes
  // with nothing to ask.
  std::vector<TBinRowState> rows;
  for (TBinSelForm* row : form->Rows)
    rows.push_back(
        {row->IsChecked(), row->IsValid(), row->GetAddress(), row->FileSize(), row->Caption(), row->StatusText()});
  EXPECT_TRUE(CheckBinRows(rows, prompt));
  EXPECT_EQ(prompt.asked, QStringList()) << "no overlap to ask about";
  QFile::remove(r->GetFileName());
}

TEST_F(Windows, HexImportTakesABlankLineAfterTheEndAndExplainsARefusal) {
  Open("");
  // This is DataRecord(0x4000, {1, 2, 3, 4}); its checksum is worked out above.
  const QByteArray record = ":0440000001020304B2\r\n";
  // A second file's data at 0x6000, for the case of two files joined.
  const QByteArray second = (DataRecord(0x6000, Bytes({5, 6})) + "\r\n").toLatin1();
  const QString path = dir.filePath("in.hex");
  const QString cutShort = "in.hex has no end-of-file record: the file may be cut short.";
  // By default a case fills one row and logs nothing.
  struct Case { const char* name; QByteArray text; QString asked; int rows = 1; QString logged = QString(); };
  const Case cases[] = {
      {"a blank line after the end", record + ":00000001FF\r\n\r\n", QString()},
      {"two files joined", record + ":00000001FF\r\n" + second + ":00000001FF\r\n", QString(), 2},
      {"no end record", record, QString(), 1, cutShort},
      {"a damaged line", record + ":0440000001020304B3\r\n:00000001FF\r\n",
       "error|Error|Invalid Intel HEX file \"" + path + "\", line 2: wrong checksum 0xB3, expected 0xB2."},
      {"a line cut short", record + ":04400400010203\r\n:00000001FF\r\n",
       "error|Error|Invalid Intel HEX file \"" + path +
           "\", line 2: the line ends early: a record of 4 data bytes has 18 hex digits, the line 14."},
      {"no data", ":00000001FF\r\n", "error|Error|The Intel HEX file \"" + path + "\" holds no data."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompt.asked.clear();
    // Cleared so each case's log holds only its own lines.
    form->LogBox->clear();
    prompt.openResult = path;
    WriteFile(path, c.text);
    form->ActionImportHexExecute();
    EXPECT_EQ(prompt.asked, c.asked.isEmpty() ? QStringList() : QStringList{c.asked});
    EXPECT_EQ(LogTexts(), c.logged.isEmpty() ? QStringList() : QStringList{c.logged});
    if (!c.logged.isEmpty()) {
      EXPECT_EQ(form->LogBox->item(0)->background().color(), LogKindColor(lkWarning));
    }
    for (int i = 0; i < 2; ++i) {
      TBinSelForm* r = form->Rows[size_t(i)];
      EXPECT_EQ(r->IsChecked(), c.asked.isEmpty() && i < c.rows) << i;
      if (!r->IsChecked()) continue;
      EXPECT_EQ(r->GetAddress(), i == 0 ? 0x4000u : 0x6000u);
      EXPECT_EQ(ReadFile(r->GetFileName()), i == 0 ? Bytes({1, 2, 3, 4}) : Bytes({5, 6}));
      QFile::remove(r->GetFileName());
      // Frees the row for the next case: unchecked, with no file, address back to 0x4000.
      r->SetBin(0x4000, QString(), false);
    }
  }
}

TEST_F(Windows, MergeJoinsCheckedRowsAndRefusesFlashWithRam) {
  const QString a = Image("a.bin", QByteArray(16, 'A')), b = Image("b.bin", QByteArray(16, 'B'));
  Open(QStringLiteral("[bin-0]\nChecked=1\nFileName=%1\nAddress=16384\n[bin-1]\nChecked=1\nFileName=%2\nAddress=24576\n"
                      "[bin-2]\nChecked=0\nFileName=%1\nAddress=536870912\n")
           .arg(a, b)
           .toUtf8());
  prompt.saveResult = dir.filePath("merged.bin");
  form->FileMergeExecute();
  // Between 0x4000 and 0x6000 lie 0x2000 bytes; the 16 bytes of a come first and the rest is 0xFF.
  EXPECT_EQ(ReadFile(prompt.saveResult), QByteArray(16, 'A') + QByteArray(0x2000 - 16, char(0xFF)) + QByteArray(16, 'B'));

  // A save never replaces what is not a regular file.
  ExpectAFifoIsNotReplaced([&] { form->FileMergeExecute(); });
  // Set back after the FIFO check left the save answer pointing at the FIFO.
  prompt.saveResult = dir.filePath("merged.bin");

  form->Rows[2]->CheckBox1->setChecked(true);
  // Address 0x20000000 belongs to the RAM class.
  ASSERT_EQ(form->Rows[2]->MemClass(), mcRam);
  QFile::remove(prompt.saveResult);
  form->FileMergeExecute();
  // The refused merge leaves no file behind.
  EXPECT_FALSE(QFile::exists(prompt.saveResult));
  ASSERT_FALSE(prompt.asked.isEmpty());
  EXPECT_TRUE(prompt.asked.last().startsWith("error|Error|Flash and RAM images cannot be merged"));
}

TEST_F(Windows, MergeChecksTheRowsAgainstTheFilesAsTheyAreNow) {
  // Checked at 100 bytes when the window opened, the file is rebuilt: the
  // merge takes it as it is now, or refuses it with the row's error.
  const QString a = Image("a.bin", Pattern(100, 1)), b = Image("b.bin", QByteArray(16, 'B'));
  // 532480 is 0x82000.
  Open(QStringLiteral(
           "[bin-0]\nChecked=1\nFileName=%1\nAddress=16384\n[bin-1]\nChecked=1\nFileName=%2\nAddress=532480\n")
           .arg(a, b)
           .toUtf8());
  ASSERT_EQ(form->Rows[0]->StatusText(), "OK. file size = 100 B");
  prompt.saveResult = dir.filePath("merged.bin");
  // The image is rebuilt after the window opened.
  WriteFile(a, Pattern(65536, 2));
  form->FileMergeExecute();
  EXPECT_EQ(form->Rows[0]->StatusText(), "OK. file size = 65536 B");
  EXPECT_EQ(ReadFile(prompt.saveResult),
            Pattern(65536, 2) + QByteArray(0x82000 - 0x4000 - 65536, char(0xFF)) + QByteArray(16, 'B'));

  QFile::remove(prompt.saveResult);
  WriteFile(b, QByteArray(8192, 'B'));  // no longer fits below 0x83FFF
  // 8192 bytes at 0x82000 put the last byte at 0x83FFF. 8191 bytes, as in the next test, end at
  // 0x83FFE and fit.
  form->FileMergeExecute();
  EXPECT_FALSE(QFile::exists(prompt.saveResult));
  EXPECT_EQ(prompt.asked.last(),
            "error|Error|One or more bin file(s) are not correctly configured.\n\n"
            "Burn Bin #2: ERROR: memory capacity exceeded");
  EXPECT_EQ(form->Rows[1]->StatusText(), "ERROR: memory capacity exceeded");
  // Once invalid, the row's block is hidden.
  EXPECT_FALSE(form->Rows[1]->MapShape()->isVisibleTo(form.get()));
}

TEST_F(Windows, StartChecksTheRowsAgainstTheFilesAsTheyAreNow) {
  // A row of 8191 bytes at 0x82000 fits below the end of the memory map at
  // 0x83FFF when the window opens; rebuilt to 40000 bytes it no longer does.
  // A load address in the settings file that is no 32-bit number is refused
  // as one typed into the row, and saved back as it stands.
  const QString a = Image("a.bin", Pattern(8191, 1)), b = Image("b.bin", Pattern(100, 2));
  Open(Settings(dir.filePath("no-such-port"), "",
                QStringLiteral("[bin-0]\nChecked=1\nFileName=%1\nAddress=0x82000\n"
                               "[bin-1]\nChecked=1\nFileName=%2\nAddress=99999999999\n")
                    .arg(a, b)));
  EXPECT_EQ(form->Rows[0]->StatusText(), "OK. file size = 8191 B");
  // The address text is shown as the file holds it.
  EXPECT_EQ(form->Rows[1]->Edit1->text(), "99999999999");
  EXPECT_EQ(form->Rows[1]->StatusText(), "ERROR: load address is not a 32-bit number");
  EXPECT_FALSE(form->Rows[1]->IsValid());
  WriteFile(a, Pattern(40000, 3));
  // Start checks the rows again and lists every error in one box, one line per row.
  form->StartBtnClick();
  EXPECT_EQ(prompt.asked, QStringList{"error|Error|One or more bin file(s) are not correctly configured.\n\n"
                                      "Burn Bin #1: ERROR: memory capacity exceeded\n"
                                      "Burn Bin #2: ERROR: load address is not a 32-bit number"});
  EXPECT_FALSE(form->Downloader);
  EXPECT_EQ(form->Rows[0]->StatusText(), "ERROR: memory capacity exceeded");
  EXPECT_FALSE(form->Rows[0]->MapShape()->isVisibleTo(form.get()));
  // The settings file keeps the refused address as it stands.
  EXPECT_EQ(TIniFile(ini).ReadString("bin-1", "Address", "?"), "99999999999");
  // Typed into the row, the same.
  form->Rows[0]->Edit1->setText("0x100004000");
  // ValidateBin reads the edit's text again.
  form->Rows[0]->ValidateBin();
  EXPECT_EQ(form->Rows[0]->StatusText(), "ERROR: load address is not a 32-bit number");
}

TEST_F(Windows, ARowThatNamesNoRegularFileSaysWhatItIs) {
  const QString fifo = dir.filePath("pipe.bin");
  ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  // No Address key in these rows, so only the file type decides their status.
  Open(Settings("COM1", "download=1",
                QStringLiteral("[bin-0]\nChecked=1\nFileName=%1\n[bin-1]\nChecked=1\nFileName=%2\n"
                               "[bin-2]\nChecked=1\nFileName=/dev/null\n[bin-3]\nChecked=1\nFileName=%3\n")
                    .arg(fifo, dir.path(), dir.filePath("missing.bin"))));
  EXPECT_EQ(form->Rows[0]->StatusText(), "ERROR: it is a FIFO, not a regular file.");
  EXPECT_EQ(form->Rows[1]->StatusText(), "ERROR: it is a folder, not a regular file.");
  EXPECT_EQ(form->Rows[2]->StatusText(), "ERROR: it is a character device, not a regular file.");
  EXPECT_EQ(form->Rows[3]->StatusText(), "ERROR: file not exists.");
  // Start lists all four rows in one box.
  form->StartBtnClick();
  EXPECT_EQ(prompt.asked, QStringList{"error|Error|One or more bin file(s) are not correctly configured.\n\n"
                                      "Burn Bin #1: ERROR: it is a FIFO, not a regular file.\n"
                                      "Burn Bin #2: ERROR: it is a folder, not a regular file.\n"
                                      "Burn Bin #3: ERROR: it is a character device, not a regular file.\n"
                                      "Burn Bin #4: ERROR: file not exists."});
}

TEST_F(Windows, EachChipOfABatchShowsItsCheckInTheRow) {
  bootsim::BootSim sim;
  const QString a = Image("a.bin", Pattern(8191, 4));
  Open(Settings(QString::fromStdString(sim.PtyPath()), "batch=1\nverify=1\nlaunch=1\nentry=0x4000",
                QStringLiteral("[bin-0]\nChecked=1\nFileName=%1\nAddress=0x82000\n").arg(a)));
  form->StartBtnClick();
  ASSERT_TRUE(form->Downloader);
  ASSERT_EQ(form->Downloader->State, dsWaiting) << LogTexts().join("\n").toStdString();
  sim.Announce();
  // The second "waiting for device ..." means the first chip has been handled completely.
  ASSERT_TRUE(WaitFor([&] { return LogTexts().count("waiting for device ...") == 2; }))
      << LogTexts().join("\n").toStdString();
  WriteFile(a, Pattern(40000, 5));  // rebuilt between two chips
  sim.Announce();
  const QString refused = "Burn Bin #1 (a.bin): ERROR: memory capacity exceeded";
  ASSERT_TRUE(WaitFor([&] { return LogTexts().contains(refused) && form->StartBtn->isEnabled(); }))
      << LogTexts().join("\n").toStdString();
  // The refusal is logged in the error colour.
  EXPECT_EQ(form->LogBox->item(int(LogTexts().indexOf(refused)))->background().color(), QColor(255, 100, 100));
  EXPECT_EQ(form->Rows[0]->StatusText(), "ERROR: memory capacity exceeded");
  EXPECT_FALSE(form->Rows[0]->IsValid());
  // Only the first chip was launched; the batch stopped at the refusal and Start is enabled again.
  EXPECT_EQ(sim.FlashLaunches(), 1);
}

TEST_F(Windows, FlashDumpDialogChecksItsInput) {
  Open("");
  TDumpForm* d = form->DumpForm;
  // Nothing has been read yet.
  d->BtnSaveClick();
  EXPECT_EQ(prompt.asked, QStringList{"message||Nothing to save."});
  // Values cut to 32 bits would read other pages than asked, or none.
  struct Case {
    const char* start;
    const char* pages;
    const char* message;
  };
  // Flash runs from 0x4000 to 0x87FFF in 0x2000-byte pages. From 0x4000 that is (0x88000 − 0x4000)
  // / 0x2000 = 66 pages, from 0x84000 it is 2 and from 0x86000 it is 1. 2147483648 = 2^31 fits 32
  // unsigned bits, so it reaches the range check and not the parse error.
  const Case cases[] = {
      {"0x4100", "20", "ERROR: address must be at flash page boundary"},
      {"0x4000", "0", "ERROR: page number must be >= 1"},
      {"0x4000", "-3", "ERROR: page number must be >= 1"},
      {"0x100004000", "1", "ERROR: start address is not a 32-bit number"},
      {"abc", "1", "ERROR: start address is not a 32-bit number"},
      {"0x2000", "1", "ERROR: start address must lie in flash (0x4000 to 0x87fff)"},
      {"0x88000", "1", "ERROR: start address must lie in flash (0x4000 to 0x87fff)"},
      {"0x4000", "2147483648", "ERROR: flash ends at 0x87fff: at most 66 pages from 0x4000"},
      {"0x84000", "3", "ERROR: flash ends at 0x87fff: at most 2 pages from 0x84000"},
      {"0x86000", "2", "ERROR: flash ends at 0x87fff: at most 1 page from 0x86000"},
      {"0x4000", "99999999999", "ERROR: page number is not a 32-bit number"},
      {"0x4000", "twenty", "ERROR: page number is not a 32-bit number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start + std::string(" ") + c.pages);
    prompt.asked.clear();
    d->LabeledEdit1->setText(c.start);
    d->LabeledEdit2->setText(c.pages);
    d->BitBtn1Click();
    EXPECT_EQ(prompt.asked, QStringList{QStringLiteral("message||") + c.message});
    // Each refusal leaves the dumper idle.
    EXPECT_FALSE(d->Dumper()->IsActive());
    EXPECT_TRUE(form->LogBox->count() == 0) << "nothing was started";
  }
}

TEST_F(Windows, FlashDumpDialogReadsTwoPages) {
  bootsim::BootSim sim;
  QByteArray content = Pattern(16384, 9);
  // 16384 bytes are two 0x2000-byte pages from 0x4000, the start the dialog reads from here.
  sim.WriteFlash(0x4000, std::vector<uint8_t>(content.begin(), content.end()));
  Open(Settings(QString::fromStdString(sim.PtyPath()), ""));
  TDumpForm* d = form->DumpForm;
  // The dumper gets the port from the window's settings before it reads.
  d->Dumper()->ApplyPortSettings(*form->PortSettings);
  d->LabeledEdit2->setText("2");
  d->BitBtn1Click();
  // The dump button is disabled while reading.
  EXPECT_FALSE(d->BitBtn1->isEnabled());
  ASSERT_TRUE(WaitFor([&] { return LogTexts().contains("waiting for device ..."); }));
  sim.Announce();
  ASSERT_TRUE(WaitFor([&] { return d->BtnSave->isEnabled() && d->BitBtn1->isEnabled(); })) << LogTexts().join("\n").toStdString();
  EXPECT_EQ(d->DumpData().Bytes, content);
  // The bar's full scale here is 100.
  EXPECT_EQ(d->ProgressBar1->value(), 100);
  // A save never replaces what is not a regular file.
  ExpectAFifoIsNotReplaced([&] { d->BtnSaveClick(); });
  // Nor does a save that fails (as on a full disk) leave less than before.
  prompt.saveResult = Image("dump.bin", "older dump");
  {
    // With a limit of 0 the save fails, and the file keeps its older content.
    FileSizeLimit full(0);
    d->BtnSaveClick();
  }
  EXPECT_EQ(prompt.asked.last(), "error|Error|Unable to write file \"" + prompt.saveResult +
                                     "\": " + QString::fromLocal8Bit(strerror(EFBIG)));
  EXPECT_EQ(ReadFile(prompt.saveResult), "older dump");
  // Without the limit the same save writes the dump.
  d->BtnSaveClick();
  EXPECT_EQ(ReadFile(prompt.saveResult), content);
}

// A read-out cut by a lost chip (it stops answering, or the port goes
// away) ends with what was read: "Dump" and "Save ..." are enabled again,
// and a second read-out runs to its end.
TEST_F(Windows, FlashDumpCanStartAgainAfterALostChip) {
  for (bool portGone : {false, true}) {
    SCOPED_TRACE(portGone ? "the port goes away" : "the chip stops answering");
    auto sim = std::make_unique<bootsim::BootSim>();
    const QByteArray content = Pattern(16384, 9);
    sim->WriteFlash(0x4000, std::vector<uint8_t>(content.begin(), content.end()));
    // The simulation goes silent from the given command on, so the read-out stops partway.
    sim->SilentFrom("#$readd");
    // Drops the previous iteration's window before one opens on the new pty.
    form.reset();
    // A 1500 ms timeout, shorter than the 10000 ms the other tests use, for the silent chip.
    Open(QStringLiteral("[uart]\nPort=%1\nTimeout=1500\n").arg(QString::fromStdString(sim->PtyPath())).toUtf8());
    TDumpForm* d = form->DumpForm;
    d->Dumper()->ApplyPortSettings(*form->PortSettings);
    d->LabeledEdit2->setText("2");
    d->BitBtn1Click();
    ASSERT_TRUE(WaitFor([&] { return LogTexts().contains("waiting for device ..."); }));
    sim->Announce();
    ASSERT_TRUE(WaitFor([&] { return LogTexts().contains("read page, addr = 0x4000"); }));
    // Destroying the simulation removes its pty.
    if (portGone) sim.reset();
    ASSERT_TRUE(WaitFor([&] { return !d->Dumper()->IsActive(); })) << LogTexts().join("\n").toStdString();
    EXPECT_TRUE(d->BitBtn1->isEnabled()) << LogTexts().join("\n").toStdString();
    EXPECT_TRUE(d->BtnSave->isEnabled());
    // When the port went away a new simulation comes up; otherwise the same one has its flash
    // written again.
    if (portGone) sim = std::make_unique<bootsim::BootSim>();
    sim->WriteFlash(0x4000, std::vector<uint8_t>(content.begin(), content.end()));
    form->PortSettings->SetPort(QString::fromStdString(sim->PtyPath()));
    d->Dumper()->ApplyPortSettings(*form->PortSettings);
    // Counted before the click, so the new wait can be told apart from the earlier ones.
    const int waits = int(LogTexts().count("waiting for device ..."));
    d->BitBtn1Click();
    ASSERT_TRUE(WaitFor([&] { return LogTexts().count("waiting for device ...") > waits; }));
    sim->Announce();  // a chip that starts anew answers again
    ASSERT_TRUE(WaitFor([&] { return LogTexts().contains("complete"); })) << LogTexts().join("\n").toStdString();
    EXPECT_EQ(d->DumpData().Bytes, content);
    // Closes the dialog before the next iteration.
    d->reject();
  }
}

}  // namespace
