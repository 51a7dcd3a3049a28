// Small helpers of the downloader: number parsing, CRC-16, memory streams,
// the Intel HEX reader, binary files and the image merge.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <sys/types.h>

// Parses an address or count typed by the user: "$1F", "0x4000", "-5".
// Anything that does not convert gives 0.
int64_t ParseNumber(const QString& text);
// Hexadecimal digits from the left until the first other character.
uint64_t ParseHex(const QString& text);
// The number of a text that is one whole number as ParseNumber reads it
// ("$1F", "0x4000", "-5"); nothing when the text is empty, holds anything
// else, or the number does not fit 64 bits.
std::optional<int64_t> ParseWholeNumber(const QString& text);
// An address: a whole number from 0 to 0xFFFFFFFF; nothing otherwise.
std::optional<uint32_t> ParseAddress(const QString& text);

// CRC-16/MODBUS with the register bytes swapped (high register * 256 + low
// register); written little-endian it puts the CRC high byte first.
uint16_t Crc16(const uint8_t* buffer, int length);

// A growable byte buffer with a read/write position.
class TMemoryStream {
public:
  QByteArray Bytes;
  qint64 Position = 0;

  qint64 Size() const { return Bytes.size(); }
  void Clear() { Bytes.clear(); Position = 0; }
  // Reads up to count bytes from the position; returns how many were read.
  int Read(uint8_t* out, int count);
  // Appends at the end and moves the position there.
  void Append(const QByteArray& data);
};

// A run of an Intel HEX file's data, its start aligned to the block size,
// gaps filled with the fill byte.
struct TBinSection {
  uint32_t Address = 0;
  QByteArray Bytes;
};
using TBinSectionArray = std::vector<TBinSection>;

// Reads an Intel HEX file into sections, in address order: data that begins
// in a block a section already reaches continues it; no two sections share
// a block, and laid out at their addresses they give every byte of the
// file (a later record wins over an earlier one). Lines end in CR LF, LF or CR;
// blank lines and blanks at the end of a line are skipped. Reading goes on
// after an end-of-file record (files joined into one), the next file's
// addresses starting from 0 again. Returns whether the file ends with an
// end-of-file record (false: it may be cut short). Throws std::runtime_error
// when the file cannot be read, or, leaving no sections, when a line is
// malformed: the text names the file, the line number and what is wrong.
bool LoadIntelHex(const QString& fileName, uint32_t blockSize, uint8_t fill,
                  TBinSectionArray& sections);

// Creates or replaces a regular file with the bytes (a link to one writes
// the file it names), as the suite's save routine does: the old file stays
// as it was unless every byte reached the disk, keeps its permission bits,
// owner and group, and a file with several names, or one beside which no
// new file can be made, is written in place. A target that exists and is no
// regular file (a folder, a device, a FIFO) is refused and left as it is.
// Every file the downloader writes is saved this way. Throws
// std::runtime_error naming the file and why.
void WriteBinFile(const QString& fileName, const QByteArray& bytes);
// The same without throwing: false with the reason ("it is a FIFO, not a
// regular file.", or the system's) when the file was not written. A text
// file gives its line end, in its encoding, as `filler`: written in place,
// it then reads as the old text or the new one at every moment.
bool SaveBinFile(const QString& fileName, const QByteArray& bytes, QString& reason,
                 const QByteArray& filler = QByteArray());
// Why a save may not replace the file: "it is a FIFO, not a regular file."
// for a target that exists and is no regular file (a link counts as what it
// names), the system's reason when it cannot be looked at (a link in a
// loop); empty otherwise.
QString NotARegularFile(const QString& fileName);
// "it is a FIFO, not a regular file." for a file of that mode.
QString NotARegularFileText(mode_t mode);
// Reads a whole file. Throws std::runtime_error naming the file when it
// cannot be opened or read to its end.
QByteArray ReadBinFile(const QString& fileName);
// Writes the bytes into a new file in the system's temporary folder whose name
// no file had before (created exclusively); returns its path.
QString WriteTempBinFile(const QByteArray& bytes);

// One checked, valid image row as the merge sees it: the bytes its check read.
struct TMergeInput {
  uint32_t Address = 0;
  QByteArray Bytes;
  int MemClass = 0;
};

// Joins the images into one buffer of 0xFF from the lowest address to the
// highest end; later images overwrite earlier ones. Returns false with a
// message when there is nothing to merge or the images cannot share a file.
bool MergeImages(const std::vector<TMergeInput>& rows, QByteArray& merged,
                 uint32_t& low, QString& error);

// Runs a step; the text of a std::exception it raises goes to report instead
// of escaping into the event loop.
void RunGuarded(const std::function<void()>& step, const std::function<void(const QString&)>& report);

// Returns the file name without its folder.
QString ExtractFileName(const QString& path);

// ---- Platform helpers -----------------------------------------------------

// Folder of the running executable (from /proc/self/exe), with a final "/".
QString ExeFolder();
// Starts a program detached, with an argument vector (no shell), the given
// working folder, extra environment entries placed before a copy of the
// current environment, and an optional addition to PATH. Throws
// std::runtime_error when the program cannot be started.
bool RunProcess(const QString& program, const QStringList& args, const QString& workDir,
                const QString& pathAddition, const QStringList& extraEnv);
