#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sys/types.h>
#include <cstddef>
#include <utility>

namespace cantiva {

// How a line file is written. Files read without a byte-order mark are written
// back as UTF-8 without one, whatever 8-bit encoding they were read in.
enum class TTextEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE };

// Larger files are refused unread: no file of ours comes near this size.
constexpr qint64 MaxTextFileSize = qint64(1) << 20;

struct TDecodedText {
  QString Text;
  TTextEncoding Encoding = TTextEncoding::Utf8;
};

// A byte-order mark selects UTF-8, UTF-16LE or UTF-16BE and is dropped;
// without one the bytes are UTF-8, or Windows-1252 when they are not valid
// UTF-8. The text ends at the first NUL.
TDecodedText DecodeText(const QByteArray& bytes);

// Lines end at CR LF, a lone CR or a lone LF; a line end at the very end of
// the text starts no further line, so an empty text has no lines.
QStringList SplitLines(const QString& text);

// Every line followed by CR LF, the last one included, with the encoding's
// byte-order mark first.
QByteArray EncodeLines(const QStringList& lines, TTextEncoding encoding);

bool IsValidUtf8(const QByteArray& bytes);

// NotRegular: a pipe, device or socket, refused unread, since reading one
// may never end.
enum class TTextReadStatus { Ok, ReadError, TooLarge, NotRegular };

struct TTextRead {
  TTextReadStatus Status = TTextReadStatus::Ok;
  QString ErrorText;  // for ReadError, the system's reason; for NotRegular, a text
};

struct TTextWrite {
  bool Ok = false;
  QString ErrorText;
};

// Reads a whole regular file of at most MaxTextFileSize bytes; a folder is a
// ReadError.
TTextRead ReadTextFile(const QString& path, QByteArray& bytes);

// Writes the whole file through a temporary file and a rename, so a failure
// leaves the old file as it was. A file without write permission is refused,
// as the rename would otherwise replace it.
TTextWrite WriteTextFile(const QString& path, const QByteArray& bytes);

// For tests: replaces the write(2) that WriteTextFile puts the bytes out
// with (null: the system's); returns the one it replaces.
using TTextFileWrite = ssize_t (*)(int fd, const void* data, size_t size);
TTextFileWrite SetTextFileWriteForTest(TTextFileWrite write);

// An ordered list of text lines that is loaded from and saved to a file in
// one go, and keeps the encoding of the last file loaded into it for the next
// save. It stands for a hidden list box of the main window.
class TTextBuffer {
public:
  const QStringList& Lines() const { return fLines; }
  int Count() const { return int(fLines.size()); }
  const QString& Line(int i) const { return fLines[i]; }
  void SetLines(QStringList lines) { fLines = std::move(lines); }
  // Empties the lines; the encoding stays.
  void Clear() { fLines.clear(); }

  TTextEncoding Encoding() const { return fEncoding; }
  void SetEncoding(TTextEncoding e) { fEncoding = e; }

  // Empties the buffer, then reads the file. The encoding changes only when
  // the file was read.
  TTextRead LoadFromFile(const QString& path);
  // Refuses lines holding CR, LF or NUL: they would not come back as one line.
  TTextWrite SaveToFile(const QString& path) const;

private:
  QStringList fLines;
  TTextEncoding fEncoding = TTextEncoding::Utf8;
};

// The project buffer.
using TProjBuffer = TTextBuffer;

}  // namespace cantiva
