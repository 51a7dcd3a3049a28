// The settings file: exact bytes, reading back, missing sections, letter case.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QMap>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "inifile.h"
#include "meminfo.h"
#include "support.h"

using namespace testsupport;

namespace {
std::vector<TBinRowIni> SixRows() {
  std::vector<TBinRowIni> rows(6);
  for (int i = 0; i < 6; ++i) rows[size_t(i)].Name = QStringLiteral("Burn Bin #%1").arg(i + 1);
  return rows;
}

// Everything the settings file holds, in fresh objects.
struct Settings {
  TPortSettings port;
  TOperations ops;
  TOpBatch batch;
  QString script;
  std::vector<TBinRowIni> rows = SixRows();
  void Load(const QString& path) { LoadSettingsFile(TIniFile(path), port, script, ops, batch, rows); }
  void Save(const QString& path) {
    TIniFile ini(path);
    SaveSettingsFile(ini, port, script, ops, batch, rows);
  }
};
}  // namespace

TEST(SettingsFile, ExactBytesForKnownOptions) {
  QTemporaryDir dir;
  const QString path = dir.filePath("settings.ini");
  TPortSettings port;
  port.SetPort("/dev/ttyUSB0");
  port.SetBaud(921600);
  port.SetStopBits(1.5);
  TOperations ops;
  ops.SetDownload(true);
  ops.VerifyDownload()->SetEnabled(true);
  ops.SetEntryAddress()->SetEnabled(true);
  ops.SetEntryAddress()->SetAddress("0x4000");
  ops.SetLaunchApp(true);
  ops.ReadProtection()->SetUnlockBeforeDownload(true);
  TOpBatch batch;
  batch.SetEnabled(true);
  batch.Counter()->Current = 3;
  batch.Counter()->Limit = -1;
  auto rows = SixRows();
  rows[0].Checked = true;
  rows[0].FileName = "/tmp/app.bin";
  rows[0].Address = "0x4000";
  rows[1].Address = "0x20000000";
  TIniFile ini(path);
  SaveSettingsFile(ini, port, "begin\r\n  Print('x');\r\nend.", ops, batch, rows);

  QByteArray expected =
      "[uart]\r\nPort=/dev/ttyUSB0\r\nBaud=921600\r\nParity=\r\nDataBits=8\r\nStopBits=1.5\r\nTimeout=10000\r\n\r\n"
      "[main]\r\nMIN_ADDR=16384\r\nMAX_ADDR=540671\r\n\r\n"
      "[options]\r\nscript=begin\\r\\n  Print('x');\\r\\nend.\r\ndownload=1\r\nverify=1\r\nredownload=0\r\n"
      "entry=0x4000\r\nset-entry=1\r\nlaunch=1\r\nprotection.enabled=0\r\nprotection.unlock=1\r\nUseScript=0\r\n"
      "batch=1\r\nbatch.current=3\r\nbatch.limit=-1\r\n\r\n"
      "[bin-0]\r\nName=Burn Bin #1\r\nChecked=1\r\nFileName=/tmp/app.bin\r\nAddress=16384\r\n\r\n"
      "[bin-1]\r\nName=Burn Bin #2\r\nChecked=0\r\nFileName=\r\nAddress=536870912\r\n\r\n";
  for (int i = 2; i < 6; ++i)
    expected += QStringLiteral("[bin-%1]\r\nName=Burn Bin #%2\r\nChecked=0\r\nFileName=\r\nAddress=16384\r\n%3")
                    .arg(i)
                    .arg(i + 1)
                    .arg(i < 5 ? "\r\n" : "")
                    .toLatin1();
  EXPECT_EQ(ReadFile(path), expected);

  // And it reads back into fresh objects; the stop bits come back as 1.
  Settings read;
  read.Load(path);
  EXPECT_EQ(read.port.Port(), "/dev/ttyUSB0");
  EXPECT_EQ(read.port.Baud(), 921600);
  EXPECT_EQ(read.port.StopBits(), 1.0);
  EXPECT_EQ(read.script, "begin\r\n  Print('x');\r\nend.");
  EXPECT_TRUE(read.ops.Download());
  EXPECT_FALSE(read.ops.VerifyDownload()->RedownloadOnFailure());
  EXPECT_TRUE(read.ops.ReadProtection()->UnlockBeforeDownload());
  EXPECT_EQ(read.ops.SetEntryAddress()->Value(), 0x4000u);
  EXPECT_EQ(read.batch.Counter()->Current, 3);
  EXPECT_EQ(read.batch.Counter()->Limit, -1);
  EXPECT_TRUE(read.rows[0].Checked);
  EXPECT_EQ(read.rows[0].FileName, "/tmp/app.bin");
  EXPECT_EQ(read.rows[0].Address, "0x4000");
  EXPECT_EQ(read.rows[1].Address, "0x20000000");
}

TEST(SettingsFile, MissingSectionsGiveReadDefaults) {
  QTemporaryDir dir;
  const QString path = dir.filePath("s.ini");
  WriteFile(path, "[uart]\nPortNumber=7\nStopBits=1.5\nTimeout=50\n");
  TPortSettings port;
  port.SetTimeout(2000);
  TOperations ops;
  TOpBatch batch;
  QString script = "old";
  auto rows = SixRows();
  LoadSettingsFile(TIniFile(path), port, script, ops, batch, rows);
  EXPECT_EQ(port.Port(), "COM7");
  EXPECT_EQ(port.StopBits(), 1.0);
  EXPECT_EQ(port.Timeout(), 2000) << "a time-out of 50 keeps the previous value";
  EXPECT_EQ(script, "");
  EXPECT_TRUE(ops.Download());
  EXPECT_TRUE(ops.VerifyDownload()->Enabled());
  EXPECT_TRUE(ops.VerifyDownload()->RedownloadOnFailure());
  EXPECT_TRUE(ops.SetEntryAddress()->Enabled());
  EXPECT_EQ(ops.SetEntryAddress()->Address(), "0x4000");
  EXPECT_TRUE(ops.LaunchApp());
  EXPECT_FALSE(ops.ReadProtection()->Enabled());
  EXPECT_FALSE(ops.UseScript());
  EXPECT_TRUE(batch.Enabled());
  EXPECT_EQ(batch.Counter()->Current, 0);
  EXPECT_FALSE(batch.Counter()->HasLimit());
  EXPECT_EQ(rows[3].Address, "0x4000");
  EXPECT_FALSE(rows[3].Checked);

  WriteFile(path, "[UART]\r\n");
  TPortSettings bare;
  bare.SetPort("x");
  LoadSettingsFile(TIniFile(path), bare, script, ops, batch, rows);
  EXPECT_EQ(bare.Port(), "COM1") << "neither Port nor PortNumber";

  // Constructor values when nothing is read.
  TOperations fresh;
  TOpBatch freshBatch;
  EXPECT_FALSE(fresh.Download() || fresh.LaunchApp() || fresh.VerifyDownload()->Enabled());
  EXPECT_FALSE(freshBatch.Enabled());
  EXPECT_EQ(freshBatch.Counter()->Limit, 0);
  TPortSettings freshPort;
  EXPECT_EQ(freshPort.Port(), "COM1");
  EXPECT_EQ(freshPort.Baud(), 115200);
}

TEST(IniFile, CaseUnknownLinesAndLineEnds) {
  QTemporaryDir dir;
  const QString path = dir.filePath("mixed.ini");
  WriteFile(path,
            "; written by hand\n[Options]\nDOWNLOAD=0\nVerify=\nCustom.Key = kept value \n# note\n"
            "odd line without equals\n[Bin-2]\r\nchecked=1\r\naddress=$8000\r\n[extra]\nfoo=bar\n");
  TIniFile ini(path);
  EXPECT_FALSE(ini.ReadBool("options", "download", true));
  EXPECT_TRUE(ini.ReadBool("OPTIONS", "verify", true)) << "empty value gives the default";
  EXPECT_EQ(ini.ReadString("options", "custom.key", ""), "kept value");
  EXPECT_TRUE(ini.ReadBool("bin-2", "Checked", false));
  EXPECT_EQ(ini.ReadInteger("bin-2", "Address", 0), 0x8000);
  EXPECT_EQ(ini.ReadInteger("bin-2", "missing", 42), 42);
  EXPECT_EQ(ini.ReadInteger("options", "custom.key", 7), 7);

  ini.WriteBool("options", "download", true);
  ini.WriteString("bin-2", "FileName", "a.bin");
  ini.WriteString("new", "k", "v");
  // No blank line comes before a header the file had; a new section is
  // written after one, as in a file the program writes whole.
  EXPECT_EQ(ReadFile(path),
            "; written by hand\r\n[Options]\r\nDOWNLOAD=1\r\nVerify=\r\nCustom.Key = kept value \r\n# note\r\n"
            "odd line without equals\r\n[Bin-2]\r\nchecked=1\r\naddress=$8000\r\nFileName=a.bin\r\n"
            "[extra]\r\nfoo=bar\r\n\r\n[new]\r\nk=v\r\n");
}

// Blank lines are the file's own: a save keeps them where they are, adds
// none before a header that is there (a new key goes before the blank lines
// that end its section), and puts one before a section it adds.
TEST(IniFile, ASaveKeepsTheBlankLinesAsTheyAreAndAddsNoneBeforeAHeader) {
  QTemporaryDir dir;
  const QString path = dir.filePath("blank.ini");
  WriteFile(path, "\r\n[uart]\r\nPort=COM3\r\n[options]\r\n \r\nbatch.current=5\r\n\r\n\r\n[mine]\r\nk=v\r\n\r\n");
  TIniFile ini(path);
  ini.WriteAll([&] {
    ini.WriteInteger("options", "batch.current", 6);
    ini.WriteString("options", "batch", "1");
    ini.WriteString("uart", "Baud", "115200");
    ini.WriteString("bin-0", "Checked", "1");
  });
  EXPECT_EQ(ReadFile(path),
            "\r\n[uart]\r\nPort=COM3\r\nBaud=115200\r\n[options]\r\n \r\nbatch.current=6\r\nbatch=1\r\n\r\n\r\n"
            "[mine]\r\nk=v\r\n\r\n[bin-0]\r\nChecked=1\r\n");
}

TEST(IniFile, MultiLineValuesReadBackUnchanged) {
  const QString texts[] = {"", "one line", "a\r\nb\nc\rd", " lead and trail ", "tab\there\\n not a break\\",
                           "\r\n\r\n", "x = y ; z"};
  QTemporaryDir dir;
  const QString path = dir.filePath("m.ini");
  for (const QString& t : texts) {
    TIniFile w(path);
    w.WriteString("options", "script", TIniFile::EncodeMultiLine(t));
    TIniFile r(path);
    EXPECT_EQ(TIniFile::DecodeMultiLine(r.ReadString("options", "script", "?")), t) << t.toStdString();
  }
}

TEST(IniFile, UnwritableFileRaisesNamingIt) {
  TIniFile ini("/nonexistent-folder/settings.ini");
  try {
    ini.WriteString("a", "b", "c");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Unable to write settings file \"/nonexistent-folder/settings.ini\": " + std::string(strerror(ENOENT)));
  }
}

TEST(IniFile, ASettingsFileThatIsNoRegularFileIsNotReplaced) {
  // A FIFO in the settings file's place stays; a link to a regular file
  // writes that file and stays a link.
  QTemporaryDir dir;
  const QString fifo = dir.filePath("pipe.ini"), file = dir.filePath("real.ini"), link = dir.filePath("link.ini");
  ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  TIniFile ini(fifo);
  try {
    ini.WriteString("a", "b", "c");
    ADD_FAILURE() << "written";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              ("Unable to write settings file \"" + fifo + "\": it is a FIFO, not a regular file.").toStdString());
  }
  struct stat st;
  ASSERT_EQ(lstat(fifo.toLocal8Bit().constData(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  WriteFile(file, "[a]\r\nb=old\r\n");
  ASSERT_TRUE(QFile::link(file, link));
  TIniFile linked(link);
  linked.WriteString("a", "b", "new");
  EXPECT_EQ(TIniFile(file).ReadString("a", "b", "?"), "new");
  EXPECT_TRUE(QFileInfo(link).isSymLink());
}

TEST(IniFile, AFullDiskKeepsTheSettingsFileAndItsPermissions) {
  QTemporaryDir dir;
  const QString path = dir.filePath("settings.ini");
  const QByteArray old = "[bin-0]\r\nChecked=1\r\nFileName=/x/app.bin\r\n\r\n[mine]\r\nkept=1\r\n";
  WriteFile(path, old);
  ASSERT_EQ(chmod(path.toLocal8Bit().constData(), 0600), 0);
  TIniFile ini(path);
  for (rlim_t limit : {rlim_t(0), rlim_t(20)}) {
    SCOPED_TRACE(limit);
    try {
      FileSizeLimit full(limit);
      ini.WriteString("options", "download", "1");
      ADD_FAILURE() << "written";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                ("Unable to write settings file \"" + path + "\": " + strerror(EFBIG)).toStdString());
    }
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{"settings.ini"}) << "no temporary file left";
  }
  ini.WriteString("options", "download", "1");
  EXPECT_EQ(ReadFile(path), old + "\r\n[options]\r\ndownload=1\r\n");
  struct stat st;
  ASSERT_EQ(stat(path.toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, mode_t(0600)) << "a settings file of the user alone stays so";
}

// The settings of a session go to the file in one save: one that fails
// part of the way (the file grows past a file size limit, the disk fills)
// leaves the old file whole, not some of the session's values in it.
TEST(SettingsFile, ASaveThatFailsLeavesTheOldFileWhole) {
  QTemporaryDir dir;
  const QString path = dir.filePath("settings.ini");
  const QByteArray old = "[uart]\r\nPort=/dev/ttyUSB0\r\n\r\n[options]\r\nbatch.current=7\r\n";
  WriteFile(path, old);
  Settings session;
  session.port.SetPort("/dev/ttyUSB3");
  session.batch.Counter()->Current = 8;
  try {
    FileSizeLimit limit(300);  // the old file and its [uart] fit; all of it does not
    session.Save(path);
    ADD_FAILURE() << "saved";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), ("Unable to write settings file \"" + path + "\": " + strerror(EFBIG)).toStdString());
  }
  EXPECT_EQ(ReadFile(path).toStdString(), old.toStdString());
  session.Save(path);
  Settings read;
  read.Load(path);
  EXPECT_EQ(read.port.Port(), "/dev/ttyUSB3");
  EXPECT_EQ(read.batch.Counter()->Current, 8);
}

TEST(IniFile, AFileThatIsThereButCannotBeReadIsNeverWritten) {
  // As root no permission keeps a file from being read: /proc/self/mem opens
  // and fails at its first read; a folder cannot be read as a file. A name
  // that leads to no file is no error: the first write makes it.
  QTemporaryDir dir;
  struct Case {
    QString path;
    QString readError;
  };
  const Case cases[] = {
      {"/proc/self/mem", QString::fromLocal8Bit(strerror(EIO))},
      {dir.path(), "it is a folder, not a regular file."},
      {dir.filePath("none.ini"), QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    TIniFile ini(c.path);
    EXPECT_EQ(ini.ReadError(), c.readError);
    EXPECT_FALSE(ini.SectionExists("options"));
  }
  TIniFile mem("/proc/self/mem");
  try {
    mem.WriteString("a", "b", "c");
    ADD_FAILURE() << "written";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              ("Unable to write settings file \"/proc/self/mem\": it could not be read (" +
               QString::fromLocal8Bit(strerror(EIO)) + "), and writing it would lose what it holds.")
                  .toStdString());
  }
}

// Files with zero bytes and no byte-order mark, small ones among them: the
// text is UTF-16 in the byte order in which the program's headers and keys
// stand, whatever its language; 8-bit text with stray NULs is read as it
// is, and so is what holds none of them (zeros, a binary file: no settings
// yet); UTF-16 text that lost a byte is told, and a save leaves it as it is.
TEST(IniFile, AFileWithZeroBytesIsReadInTheFormItHasOrTold) {
  auto wide = [](const QString& text, bool big) {
    QByteArray out;
    for (QChar c : text) {
      const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
      out += big ? QByteArray{&hi, 1} + QByteArray{&lo, 1} : QByteArray{&lo, 1} + QByteArray{&hi, 1};
    }
    return out;
  };
  const QString settings = QString::fromUtf8(
      "[uart]\r\nPort=/dev/ttyUSB3\r\nBaud=921600\r\n[bin-0]\r\n"
      "FileName=/home/\xe8\xae\xbe\xe7\xbd\xae\xe6\x96\x87\xe4\xbb\xb6\xe5\x9b\xba\xe4\xbb\xb6/a.bin\r\n");
  QString cyrillic = "[uart]\nPort=/dev/ttyUSB3\n";
  for (int line = 0; line < 40; ++line)
    cyrillic += QString::fromUtf8("; \xd0\x9d\xd0\xb0\xd1\x81\xd1\x82\xd1\x80\xd0\xbe\xd0\xb9\xd0\xba\xd0\xb8\n");
  QString notes = "[uart]\nPort=/dev/ttyUSB3\n";
  for (int line = 0; line < 12; ++line)
    notes += QString::fromUtf8("\xe5\x9b\xba\xe4\xbb\xb6 %1 \xe7\x9a\x84\xe8\xaf\xb4\xe6\x98\x8e\n").arg(line);
  const QString lost = "it is UTF-16 text with an odd number of bytes (a byte of it was lost, or one added)";
  struct Case {
    const char* name;
    QByteArray bytes;
    QString error;  // empty: read, with the port
    QString port = "/dev/ttyUSB3";
  };
  const Case cases[] = {
      {"one key, UTF-16 LE", wide("[uart]\r\nPort=/dev/ttyUSB3", false), {}},
      {"one key, UTF-16 BE", wide("[uart]\r\nPort=/dev/ttyUSB3", true), {}},
      {"a CJK folder, UTF-16 BE", wide(settings, true), {}},
      {"a Cyrillic comment block longer than the rest, UTF-16 LE", wide(cyrillic, false), {}},
      {"the shortest, UTF-16 LE", wide("[uart]\nPort=/dev/ttyUSB3", false), {}},
      {"more lines of notes than settings, UTF-16 BE", wide(notes, true), {}},
      // As UTF-16 LE its text is one line that holds an equals sign.
      {"8-bit, a last empty value and NUL padding",
       QByteArray("[uart]\r\nPort=/dev/ttyUSB3\r\nkey=") + QByteArray(16, '\0'),
       {}},
      {"8-bit, a last empty value and NUL padding, an odd count",
       QByteArray("[uart]\r\nPort=/dev/ttyUSB3\r\nkey=") + QByteArray(15, '\0'),
       {}},
      {"UTF-8 with NUL padding", settings.toUtf8() + QByteArray(16, '\0'), {}},
      {"UTF-8 with a NUL line first", QByteArray("\0\r\n", 3) + settings.toUtf8(), {}},
      {"UTF-16 LE that lost a byte in the middle", wide(settings, false).remove(40, 1), lost},
      {"UTF-16 BE that gained a byte in the middle", wide(settings, true).insert(60, 'x'), lost},
      {"zeros only", QByteArray(4096, '\0'), {}, "none"},
      // Names of settings as words in notes are no settings lines.
      {"notes alone that name settings, UTF-16 LE", wide("Port is COM3\r\nDownload\r\nbatch of 50 chips\r\n", false),
       {}, "none"},
      {"a binary file", Pattern(3000, 7) + QByteArray(8, '\0'), {}, "none"},
  };
  QTemporaryDir dir;
  const QString path = dir.filePath("settings.ini");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, c.bytes);
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadError(), c.error);
    EXPECT_EQ(ini.ReadString("uart", "Port", "none"), c.error.isEmpty() ? c.port : "none");
    try {
      ini.WriteString("uart", "Baud", "115200");
      EXPECT_TRUE(c.error.isEmpty()) << "written";
    } catch (const std::runtime_error&) {
      EXPECT_FALSE(c.error.isEmpty()) << "not written";
    }
    if (!c.error.isEmpty()) EXPECT_EQ(ReadFile(path), c.bytes);
    if (c.error.isEmpty()) EXPECT_EQ(TIniFile(path).ReadString("uart", "Baud", "none"), "115200") << "read back";
  }
}

namespace {
QByteArray Wide(const QString& text, bool big) {
  QByteArray out;
  for (QChar c : text) {
    const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
    out += big ? QByteArray{&hi, 1} + QByteArray{&lo, 1} : QByteArray{&lo, 1} + QByteArray{&hi, 1};
  }
  return out;
}
QString RunOf(const char* utf8, int count) { return QString::fromUtf8(utf8).repeated(count); }
}  // namespace

// A file's form is the one in which the program's own headers and keys
// stand, whatever its other lines hold: emoji (whose UTF-16 bytes read as
// 8-bit lines with an equals sign) in notes and values do not make a
// mark-less UTF-16 file 8-bit, nor do line ends of the other byte order
// that notes hold. Where the headers and keys stand in two forms (bytes lost
// or added in two places, CRs deleted, texts of two forms joined), the file
// is told and left as it is: the batch counter is never taken from a
// default. (Faults inside one line: the settings generator.)
TEST(SettingsFile, AFileIsReadInTheFormOfItsOwnHeadersAndKeysOrToldAndLeftAlone) {
  QTemporaryDir dir;
  const QString path = dir.filePath("settings.ini");
  // The program's own file, with a run of emoji in a note and in a folder.
  Settings made;
  made.port.SetPort("/dev/ttyUSB3");
  made.batch.Counter()->Current = 41;
  made.rows[0].FileName = "/fw/" + RunOf("\xf0\x9f\x90\x8d", 6) + "/a.bin";
  made.Save(path);
  const QString full = "; " + RunOf("\xf0\x9f\x94\x8d", 57) + "\r\n" + QString::fromUtf8(ReadFile(path));
  const QString oneKey = "; " + RunOf("\xf0\x9f\x98\x8d", 5) + "\r\n[options]\r\nbatch.current=41\r\n";
  const QString small =
      "[uart]\r\nPort=/dev/ttyUSB3\r\n; " + RunOf("\xf0\x9f\x98\x8a", 12) + "\r\n[options]\r\nbatch.current=41\r\n";
  const QString otherCase = "[UART]\nPORT=/dev/ttyUSB3\n[Options]\nBATCH.CURRENT=41\n[BIN-0]\nfilename=/fw/" +
                            RunOf("\xf0\x9f\x90\x8a", 4) + "\n";
  const QString otherEnds = QString::fromUtf8(
                                "\xe4\xb8\x80\xe4\xb8\x80\xe0\xb4\xa8\xe4\xb8\x80\xe4\xb8\x80 and "
                                "\xe4\xb8\x80\xe4\xb8\x80\xe0\xb4\xb2\xe4\xb8\x80\xe4\xb8\x80\r\n") +
                            oneKey + "; " + QString::fromUtf8("\xe4\xb8\x80\xe4\xb8\x80\xe0\xb4\xa8\xe4\xb8\x80\xe4\xb8\x80") +
                            "\r\n";
  const QString chinese =
      "[options]\r\nbatch.current=41\r\n[bin-0]\r\nFileName=/fw/" +
      QString::fromUtf8("\xe7\xac\xac\xe4\xb8\x80\xe4\xb8\xaa\xe9\xa1\xb9\xe7\x9b\xae") + "/a.bin\r\n";
  struct Sound {
    const char* name;
    QString text;
    int form;  // 0 UTF-8, 1 UTF-16 LE, 2 UTF-16 BE
  };
  const Sound sound[] = {
      {"the program's file, 57 emoji in a note, UTF-16 LE", full, 1},
      {"the program's file, 57 emoji in a note, UTF-16 BE", full, 2},
      {"the program's file, 57 emoji in a note, UTF-8", full, 0},
      {"one key, five emoji in a note, UTF-16 LE", oneKey, 1},
      {"one key, five emoji in a note, UTF-16 BE", oneKey, 2},
      {"a small file, twelve emoji in a note, UTF-16 LE", small, 1},
      {"headers and keys in other cases, emoji in a folder, UTF-16 BE", otherCase, 2},
      // ന before 一 一 is a CR of the other byte order one byte off in
      // UTF-16 LE, 一 一 before ന in UTF-16 BE: text of the form.
      {"notes with line ends of the other byte order, UTF-16 LE", otherEnds, 1},
      {"notes with line ends of the other byte order, UTF-16 BE", otherEnds, 2},
      // 第 and 个 are two ASCII bytes each, 一 is "N" one byte off.
      {"a Chinese folder, UTF-16 LE", chinese, 1},
      {"a Chinese folder, UTF-16 BE", chinese, 2},
  };
  auto encode = [](const QString& text, int form) { return form == 0 ? text.toUtf8() : Wide(text, form == 2); };
  for (const Sound& c : sound) {
    SCOPED_TRACE(c.name);
    WriteFile(path, encode(c.text, c.form));
    Settings start;
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadError(), "");
    LoadSettingsFile(ini, start.port, start.script, start.ops, start.batch, start.rows);
    for (size_t i = 0; i < 6; ++i) start.rows[i].Name = SixRows()[i].Name;  // the rows' captions
    EXPECT_EQ(start.batch.Counter()->Current, 41);
    if (c.text.contains("Port")) EXPECT_EQ(start.port.Port(), "/dev/ttyUSB3");
    // Saved in its own form: in the program's own file only the counter changed.
    start.batch.Counter()->Current = 42;
    start.Save(path);
    const QByteArray saved = ReadFile(path);
    if (c.text == full) {
      QString want = c.text;
      want.replace("batch.current=41", "batch.current=42");
      EXPECT_TRUE(saved == encode(want, c.form)) << "saved " << saved.size() << " bytes";
    }
    Settings again;
    TIniFile reread(path);
    EXPECT_EQ(reread.ReadError(), "");
    LoadSettingsFile(reread, again.port, again.script, again.ops, again.batch, again.rows);
    EXPECT_EQ(again.batch.Counter()->Current, 42);
  }

  const QByteArray le = Wide(full, false), be = Wide(full, true);
  const qsizetype middle = le.indexOf(Wide("[options]", false));
  QByteArray noCr = le;
  noCr.replace(QByteArray("\r", 1), QByteArray());
  struct Damaged {
    const char* name;
    QByteArray bytes;
  };
  const Damaged damaged[] = {
      {"UTF-16 LE, two bytes lost", QByteArray(le).remove(middle + 301, 1).remove(201, 1)},
      {"UTF-16 BE, a byte lost, one added later", QByteArray(be).insert(middle + 500, 'A').remove(150, 1)},
      {"UTF-16 LE with a mark, two bytes lost", "\xff\xfe" + QByteArray(le).remove(middle + 41, 1).remove(301, 1)},
      {"UTF-16 LE, tr -d '\\r'", noCr},
      {"UTF-16 LE, then UTF-16 BE from [options] on", le.left(middle) + be.mid(middle)},
      {"8-bit, then UTF-16 LE from [options] on",
       full.toUtf8().left(full.toUtf8().indexOf("[options]")) + le.mid(middle)},
      {"UTF-16 BE, then 8-bit from [options] on",
       be.left(middle) + full.toUtf8().mid(full.toUtf8().indexOf("[options]"))},
  };
  for (const Damaged& c : damaged) {
    SCOPED_TRACE(c.name);
    WriteFile(path, c.bytes);
    TIniFile ini(path);
    EXPECT_NE(ini.ReadError(), "");
    Settings start;
    EXPECT_THROW(start.Save(path), std::runtime_error);
    EXPECT_TRUE(ReadFile(path) == c.bytes) << "the file was written";
  }
}

// A UTF-16 file without a mark that holds notes alone (the program's
// headers and keys stand in it in no form) is read as 8-bit text: its lines
// are notes the program does not own, and a save writes their bytes back as
// they stand, line ends included (as 8-bit text, a UTF-16 line end is a CR
// or LF byte beside a zero); the sections the program adds follow them with
// CR LF. The next start reads those sections, and its save keeps the notes
// too, but where they are one ASCII character before a lone CR or LF
// ("\0x\0\n", "x\0\n\0"): that is 8-bit text with NUL padding as well.
TEST(SettingsFile, AUtf16FileOfNotesAloneKeepsItsBytesAndTakesTheProgramsSections) {
  const char* const notes[] = {"; \xe5\x9b\xba notes%1two%1",
                               "\xe4\xb8\x8a\xe4\xb8\x8a notes%1two",
                               "Notes %1 \xf0\x9f\x98\x8d\xf0\x9f\x98\x8d%1",
                               "\xe4\xb8\x8a%1",
                               "ab%1cd",
                               "Port is COM3%1",
                               "x%1",
                               "a=b%1c=d%1e=f%1"};
  QTemporaryDir dir;
  const QString path = dir.filePath("settings.ini");
  for (const char* text : notes)
    for (const bool big : {false, true})
      for (const char* eol : {"\r\n", "\n", "\r"}) {
        const QByteArray given = Wide(QString::fromUtf8(text).arg(eol), big);
        SCOPED_TRACE(given.toHex().toStdString());
        WriteFile(path, given);
        TIniFile first(path);
        ASSERT_EQ(first.ReadError(), "");
        Settings start;
        start.Load(path);
        start.port.SetPort("/dev/ttyUSB3");
        start.batch.Counter()->Current = 5;
        start.Save(path);
        const QByteArray saved = ReadFile(path);
        EXPECT_TRUE(saved.startsWith(given)) << "the notes were not kept: " << saved.left(given.size() + 8).toHex().toStdString();
        const QByteArray added = saved.mid(given.size());
        EXPECT_TRUE(added.contains("\r\n[uart]\r\nPort=/dev/ttyUSB3\r\n")) << added.left(40).toStdString();
        EXPECT_FALSE(added.contains(QByteArray(1, '\0')));
        TIniFile next(path);
        ASSERT_EQ(next.ReadError(), "");
        Settings again;
        again.Load(path);
        EXPECT_EQ(again.port.Port(), "/dev/ttyUSB3");
        EXPECT_EQ(again.batch.Counter()->Current, 5);
        again.batch.Counter()->Current = 6;
        again.Save(path);
        QByteArray want = saved;
        want.replace("batch.current=5", "batch.current=6");
        if (given.size() != 4)
          EXPECT_TRUE(ReadFile(path) == want) << "the second save changed more than the counter";
        Settings third;
        third.Load(path);
        EXPECT_EQ(third.batch.Counter()->Current, 6);
      }
}

// A UTF-16 file whose [options] header faults made into other characters
// (a byte added before it, one of its bytes changed and one lost) holds its
// batch counter before any section: it is told and left as it is, never
// read with the counter taken as 0. A save never writes what the next start
// refuses: the file stays as it was, and the save is refused.
TEST(SettingsFile, AUtf16FileWhoseSettingsStandOutsideTheirSectionIsTold) {
  const QByteArray damaged = QByteArray::fromHex(
      "5d005b006f0087740069006f006e0073005d000a0062006100740063006800"
      "2e00630075007200720065006e0074003d0037000a003b0020010d010d000a");
  QTemporaryDir dir;
  const QString path = dir.filePath("settings.ini");
  WriteFile(path, damaged);
  TIniFile ini(path);
  EXPECT_NE(ini.ReadError(), "");
  Settings start;
  EXPECT_THROW(start.Save(path), std::runtime_error);
  EXPECT_TRUE(ReadFile(path) == damaged);
  // The same settings with the header whole are read.
  const QByteArray sound = Wide("[options]\nbatch.current=7\n; \u010d\u010d\n", true);
  WriteFile(path, sound);
  EXPECT_EQ(TIniFile(path).ReadError(), "");
  start.Load(path);
  EXPECT_EQ(start.batch.Counter()->Current, 7);
}

TEST(SettingsFile, BytesThatAreNotUtf8SurviveLoadAndSave) {
  // A file from an older tool: a Latin-1 path and comment, a UTF-8 script,
  // and a line written by hand with blanks around its equals sign.
  QTemporaryDir dir;
  const QString path = dir.filePath("old.ini");
  const QByteArray latinPath = "FileName=C:\\Users\\Jos\xe9\\app.bin";
  const QByteArray latinComment = "; r\xe9glages de l'atelier";
  WriteFile(path, latinComment + "\r\n[uart]\r\nPort = /dev/ttyUSB0\r\nBaud=115200\r\n[options]\r\n"
                      "script=Print('\xc3\xa9')\r\n[bin-0]\r\nName=Burn Bin #1\r\nChecked=1\r\n" +
                      latinPath + "\r\nAddress=16384\r\n");
  TPortSettings port;
  TOperations ops;
  TOpBatch batch;
  QString script;
  auto rows = SixRows();
  LoadSettingsFile(TIniFile(path), port, script, ops, batch, rows);
  EXPECT_EQ(rows[0].FileName, QString::fromUtf8("C:\\Users\\Jos\xc3\xa9\\app.bin")) << "read as Latin-1";
  EXPECT_EQ(script, QString::fromUtf8("Print('\xc3\xa9')")) << "read as UTF-8";
  EXPECT_EQ(port.Port(), "/dev/ttyUSB0");

  port.SetBaud(921600);
  TIniFile ini(path);
  SaveSettingsFile(ini, port, script, ops, batch, rows);
  const QByteArray saved = ReadFile(path);
  const QList<QByteArray> lines = saved.split('\n');
  auto has = [&](const QByteArray& line) { return lines.contains(line + "\r"); };
  EXPECT_TRUE(has(latinComment)) << saved.toStdString();
  EXPECT_TRUE(has(latinPath)) << saved.toStdString();
  EXPECT_TRUE(has("Port = /dev/ttyUSB0")) << "an unchanged line keeps its bytes";
  EXPECT_TRUE(has("script=Print('\xc3\xa9')"));
  EXPECT_TRUE(has("Baud=921600")) << "a changed value is written";
  EXPECT_FALSE(saved.contains("\xef\xbf\xbd")) << "no byte was replaced";
}

TEST(SettingsFile, RowAddressesThatAreNo32BitNumberStayAsTheyAre) {
  // Read as the default, such a value would put the image at 0x4000; kept,
  // the row refuses it, and saving writes it back unchanged.
  QTemporaryDir dir;
  const QString path = dir.filePath("rows.ini");
  struct Case {
    const char* value;
    const char* shown;
    const char* saved;
  };
  const Case cases[] = {
      {"24576", "0x6000", "24576"},
      {"0x20000000", "0x20000000", "536870912"},
      {"$8000", "0x8000", "32768"},
      {"-2147483648", "0x80000000", "-2147483648"},  // how addresses from 0x80000000 on are written
      {"4294967295", "0xffffffff", "-1"},
      {"", "", ""},
      {"99999999999", "99999999999", "99999999999"},
      {"0x100004000", "0x100004000", "0x100004000"},
      {"16k", "16k", "16k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    WriteFile(path, QByteArray("[bin-0]\r\nChecked=1\r\nFileName=a.bin\r\nAddress=") + c.value + "\r\n");
    Settings settings;
    settings.Load(path);
    EXPECT_EQ(settings.rows[0].Address, c.shown);
    settings.Save(path);
    EXPECT_EQ(TIniFile(path).ReadString("bin-0", "Address", "?"), c.saved);
  }
}

TEST(SettingsFile, BatchValuesThatAreNoWholeNumberInRangeStayAsTheyAre) {
  // Read as the default, such a limit would be -1 and the batch would run
  // without end; kept, a batch refuses it, and saving writes it back
  // unchanged. Only a missing key gives the default.
  QTemporaryDir dir;
  const QString path = dir.filePath("batch.ini");
  struct Case {
    const char* value;  // nullptr: no such key
    int number;         // what the limit holds
    const char* saved;
    bool kept;
  };
  const Case cases[] = {
      {"7", 7, "7", false},
      {"-1", -1, "-1", false},
      {"0x10", 16, "16", false},
      {"$FFFFFFFF", -1, "-1", false},  // 32 bits of hexadecimal, as the integer reader takes them
      {nullptr, -1, "-1", false},
      {"1e3", -1, "1e3", true},
      {"5 chips", -1, "5 chips", true},
      {"4294967296", -1, "4294967296", true},
      {"0x100000005", -1, "0x100000005", true},
      {"", -1, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(missing)");
    QByteArray text = "[options]\r\nbatch=1\r\nbatch.current=2\r\n";
    if (c.value) text += QByteArray("batch.limit=") + c.value + "\r\n";
    WriteFile(path, text);
    Settings settings;
    settings.Load(path);
    TOpCounter* counter = settings.batch.Counter();
    EXPECT_EQ(counter->Limit, c.number);
    EXPECT_EQ(counter->LimitText.has_value(), c.kept);
    EXPECT_EQ(
        counter->InvalidText(),
        c.kept ? QStringLiteral("Batch limit \"%1\" is not a whole number from -2147483648 to 2147483647.").arg(c.value)
               : QString());
    settings.Save(path);
    EXPECT_EQ(TIniFile(path).ReadString("options", "batch.limit", "?"), c.saved);
    EXPECT_EQ(TIniFile(path).ReadString("options", "batch.current", "?"), "2");
  }

  // The counter likewise; a value set in the options editor replaces the text.
  WriteFile(path, "[options]\r\nbatch.current=twelve\r\nbatch.limit=x\r\n");
  Settings settings;
  settings.Load(path);
  TOpCounter* counter = settings.batch.Counter();
  EXPECT_EQ(counter->InvalidText(), "Batch counter \"twelve\" is not a whole number from -2147483648 to 2147483647.");
  settings.Save(path);
  EXPECT_EQ(TIniFile(path).ReadString("options", "batch.current", "?"), "twelve");
  ASSERT_TRUE(counter->setProperty("Current", 12));
  ASSERT_TRUE(counter->setProperty("Limit", 20));
  EXPECT_EQ(counter->InvalidText(), QString());
  settings.Save(path);
  EXPECT_EQ(TIniFile(path).ReadString("options", "batch.current", "?"), "12");
  EXPECT_EQ(TIniFile(path).ReadString("options", "batch.limit", "?"), "20");
}

namespace {

// The forms in which an editor may have saved a settings file.
enum class Enc { Utf8, Utf8Bom, Utf16LeBom, Utf16BeBom, Utf16Le, Utf16Be };
const char* const kEncNames[] = {"UTF-8", "UTF-8 with BOM", "UTF-16 LE with BOM", "UTF-16 BE with BOM",
                                 "UTF-16 LE", "UTF-16 BE"};
bool IsUtf16(Enc e) { return e >= Enc::Utf16LeBom; }
bool BigEndian(Enc e) { return e == Enc::Utf16BeBom || e == Enc::Utf16Be; }
QByteArray Bom(Enc e) {
  switch (e) {
    case Enc::Utf8Bom: return "\xef\xbb\xbf";
    case Enc::Utf16LeBom: return "\xff\xfe";
    case Enc::Utf16BeBom: return "\xfe\xff";
    default: return {};
  }
}
QByteArray Encode(Enc e, const QString& text) {
  if (!IsUtf16(e)) return text.toUtf8();
  QByteArray out;
  for (QChar c : text) {
    const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
    out += BigEndian(e) ? QByteArray{&hi, 1} + QByteArray{&lo, 1} : QByteArray{&lo, 1} + QByteArray{&hi, 1};
  }
  return out;
}
// The text of a file in encoding e, without its BOM; lines of an 8-bit
// file that are no UTF-8 read as Latin-1.
QStringList DecodeLines(Enc e, QByteArray bytes) {
  if (!bytes.startsWith(Bom(e))) return {"(the file lost its encoding)"};
  bytes.remove(0, Bom(e).size());
  QString text;
  if (IsUtf16(e)) {
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
      const uint8_t a = uint8_t(bytes[i]), b = uint8_t(bytes[i + 1]);
      text += QChar(BigEndian(e) ? char16_t(a << 8 | b) : char16_t(b << 8 | a));
    }
  } else {
    for (const QByteArray& line : bytes.split('\n')) {
      QStringDecoder utf8(QStringDecoder::Utf8);
      const QString decoded = utf8(line);
      text += (utf8.hasError() ? QString::fromLatin1(line) : decoded) + '\n';
    }
  }
  text.replace("\r\n", "\n").replace('\r', '\n');
  return text.split('\n');
}

// The keys a file holds, and what a program that read them shows.
struct Held {
  const char* section;
  const char* key;
  QString value;
};
const QString kFileName = QString::fromUtf8("/home/jos/fw/app \xc3\xa9.bin");
const QString kScript = QString::fromUtf8("Print('\xc3\xa9 \xe2\x9c\x93')");
const Held kHeld[] = {{"uart", "Port", "/dev/ttyUSB3"},   {"uart", "Baud", "921600"},
                      {"options", "script", kScript},     {"options", "batch.limit", "500"},
                      {"bin-0", "Checked", "1"},          {"bin-0", "FileName", kFileName},
                      {"mine", "note", "kept as it is"}};

// The values of "[section]" and "key=value" lines, as "section/key".
QMap<QString, QString> Values(const QStringList& lines) {
  QMap<QString, QString> values;
  QString section;
  for (const QString& raw : lines) {
    const QString line = raw.trimmed();
    if (line.startsWith('[') && line.endsWith(']')) section = line.mid(1, line.size() - 2).toLower();
    const qsizetype eq = line.indexOf('=');
    if (eq > 0 && !line.startsWith(';')) values.insert(section + '/' + line.left(eq).trimmed().toLower(), line.mid(eq + 1));
  }
  return values;
}

}  // namespace

// The settings file as every editor may leave it: six encodings, three line
// ends, a last line without its end, a comment or a section first, and NUL
// bytes (at the end, in a comment, as the first line), Latin-1 bytes (a lone
// UTF-16 half in the wide forms) or a stray last byte (an odd count in the
// wide forms). One rule after a start and an exit: every key the file held
// was read with its value and the file is saved back readable in its own
// encoding with those values, or the user was told and the file is byte for
// byte as it was.
TEST(SettingsFile, EveryFormAnEditorLeavesIsReadAndKeptOrToldAndLeftAlone) {
  enum Extra { None, NulPadding, NulInComment, NulFirst, Foreign, StrayByte };
  const char* const extraNames[] = {"", "NUL padding", "a NUL in a comment", "a line of one NUL first",
                                    "Latin-1 bytes or a lone UTF-16 half", "a stray last byte"};
  QTemporaryDir dir;
  const QString path = dir.filePath("settings.ini");
  // Every eighth form in CI; all of them from the sweep script.
  const int stride = qEnvironmentVariable("FLASHGATE_SWEEP") == "full" ? 1 : 8;
  int index = 0, cases = 0, failed = 0, told = 0;
  for (int e = 0; e < 6; ++e)
    for (const char* eol : {"\r\n", "\n", "\r"})
      for (bool cut : {false, true})
        for (bool opening : {true, false})
        for (int extra = None; extra <= StrayByte; ++extra) {
          if (index++ % stride != 0) continue;
          const Enc enc = Enc(e);
          const QString comment = extra == NulInComment ? QStringLiteral("; note") + QChar(0) + "more"
                                  : extra == Foreign && IsUtf16(enc)
                                      ? QStringLiteral("; broken ") + QChar(char16_t(0xD800)) + "half"
                                      : QString::fromUtf8("; r\xc3\xa9glages de l'atelier");
          QByteArray bytes = Bom(enc);
          auto put = [&](const QString& line, bool latin1 = false) {
            bytes += latin1 && extra == Foreign && !IsUtf16(enc) ? line.toLatin1() : Encode(enc, line);
            bytes += Encode(enc, eol);
          };
          if (extra == NulFirst) put(QString(QChar(0)));
          if (opening) put(comment, true);
          QString section;
          for (const Held& h : kHeld) {
            if (section != h.section) put(QStringLiteral("[%1]").arg(section = h.section));
            const QString value = h.key == QLatin1String("script") ? TIniFile::EncodeMultiLine(h.value) : h.value;
            put(QStringLiteral("%1=%2").arg(h.key, value), h.value == kFileName);
          }
          put(opening ? QStringLiteral("; end of the settings") : comment, true);
          if (cut) bytes.chop(Encode(enc, eol).size());
          if (extra == NulPadding) bytes += QByteArray(16, '\0');
          if (extra == StrayByte) bytes += '\x1a';
          WriteFile(path, bytes);

          ++cases;
          const QString name = QStringLiteral("%1, %2 line ends%3%4")
                                   .arg(kEncNames[e], QString(eol) == "\r\n" ? "CR LF" : QString(eol) == "\n" ? "LF" : "CR",
                                        cut ? ", last line cut" : "", extra ? QString(", ") + extraNames[extra] : "") +
                               (opening ? "" : ", a section first");
          // The start: the file is read; the exit: it is saved.
          Settings start;
          TIniFile read(path);
          const bool wasTold = !read.ReadError().isEmpty();
          if (!wasTold) LoadSettingsFile(read, start.port, start.script, start.ops, start.batch, start.rows);
          bool saveRefused = false;
          try {
            start.Save(path);
          } catch (const std::runtime_error&) {
            saveRefused = true;
          }
          const QByteArray after = ReadFile(path);
          QStringList wrong;
          if (wasTold) {
            ++told;
            if (after != bytes || !saveRefused) wrong << "told, but the file was written";
          } else {
            if (start.port.Port() != "/dev/ttyUSB3") wrong << "port " + start.port.Port();
            if (start.port.Baud() != 921600) wrong << "baud";
            if (start.script != kScript) wrong << "script " + start.script;
            if (start.batch.Counter()->Limit != 500) wrong << "batch.limit";
            if (!start.rows[0].Checked || start.rows[0].FileName != kFileName) wrong << "row " + start.rows[0].FileName;
            if (TIniFile(path).ReadString("mine", "note", "?") != "kept as it is") wrong << "[mine] note";
            const QMap<QString, QString> saved = Values(DecodeLines(enc, after));
            for (const Held& h : kHeld) {
              const QString want = h.key == QLatin1String("script") ? TIniFile::EncodeMultiLine(h.value) : h.value;
              const QString key = QString(h.section) + '/' + QString(h.key).toLower();
              if (saved.value(key) != want) wrong << "saved " + key + "=" + saved.value(key);
            }
          }
          if (!wrong.isEmpty()) {
            ++failed;
            ADD_FAILURE() << name.toStdString() << ": " << wrong.join("; ").toStdString();
          }
        }
  printf("settings sweep: %d files, %d told and left alone, %d failed\n", cases, told, failed);
}
