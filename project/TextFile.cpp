#include "project/TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cantiva {

namespace {

// Windows-1252 bytes 0x80..0x9F; the five unassigned ones keep their code
// point, as Windows itself maps them.
constexpr std::array<char16_t, 32> Cp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString FromCp1252(const char* p, qsizetype n) {
  QString s(n, Qt::Uninitialized);
  QChar* out = s.data();
  for (qsizetype i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    out[i] = (b >= 0x80 && b < 0xA0) ? QChar(Cp1252High[b - 0x80]) : QChar(b);
  }
  return s;
}

QString FromUtf16(const char* p, qsizetype n, bool bigEndian) {
  QString s;
  s.reserve(n / 2 + 1);
  for (qsizetype i = 0; i + 1 < n; i += 2) {
    const auto a = static_cast<unsigned char>(p[i]), b = static_cast<unsigned char>(p[i + 1]);
    const char16_t u = bigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a);
    if (u == 0) return s;
    s.append(QChar(u));
  }
  if (n % 2 != 0) s.append(QChar::ReplacementCharacter);
  return s;
}

bool StartsWith(const QByteArray& b, const char* mark, int n) {
  return b.size() >= n && std::memcmp(b.constData(), mark, n) == 0;
}

QString SystemError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

}  // namespace

bool IsValidUtf8(const QByteArray& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype n = bytes.size();
  qsizetype i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;       // no overlong forms
      if (c == 0xED) hi = 0x9F;       // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;       // nothing above U+10FFFF
    } else {
      return false;
    }
    if (n - i < len) return false;
    if (p[i + 1] < lo || p[i + 1] > hi) return false;
    for (int k = 2; k < len; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

TDecodedText DecodeText(const QByteArray& bytes) {
  TDecodedText d;
  if (StartsWith(bytes, "\xEF\xBB\xBF", 3)) {
    d.Encoding = TTextEncoding::Utf8Bom;
    const QByteArray body = bytes.mid(3);
    const qsizetype nul = body.indexOf('\0');
    // A second mark stays in the text, where it makes the first line differ
    // from any tag; QString::fromUtf8 would drop it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    d.Text = utf8(nul < 0 ? body : body.left(nul));
  } else if (StartsWith(bytes, "\xFF\xFE", 2)) {
    d.Encoding = TTextEncoding::Utf16LE;
    d.Text = FromUtf16(bytes.constData() + 2, bytes.size() - 2, false);
  } else if (StartsWith(bytes, "\xFE\xFF", 2)) {
    d.Encoding = TTextEncoding::Utf16BE;
    d.Text = FromUtf16(bytes.constData() + 2, bytes.size() - 2, true);
  } else {
    d.Encoding = TTextEncoding::Utf8;
    const qsizetype nul = bytes.indexOf('\0');
    const QByteArray body = nul < 0 ? bytes : bytes.left(nul);
    d.Text = IsValidUtf8(body) ? QString::fromUtf8(body)
                               : FromCp1252(body.constData(), body.size());
  }
  return d;
}

QStringList SplitLines(const QString& text) {
  const auto* p = reinterpret_cast<const char16_t*>(text.constData());
  const qsizetype n = text.size();
  QStringList lines;
  lines.reserve(std::count(p, p + n, u'\n') + std::count(p, p + n, u'\r') + 1);
  // Most lines of a project are "0": they share one string.
  static const QString zero = QStringLiteral("0");
  const auto line = [&](qsizetype from, qsizetype len) {
    if (len == 1 && p[from] == u'0') return zero;
    return QString(reinterpret_cast<const QChar*>(p + from), len);
  };
  qsizetype start = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = p[i];
    if (c != u'\r' && c != u'\n') continue;
    lines.append(line(start, i - start));
    if (c == u'\r' && i + 1 < n && p[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < n) lines.append(line(start, n - start));
  return lines;
}

QByteArray EncodeLines(const QStringList& lines, TTextEncoding encoding) {
  QString text;
  for (const QString& l : lines) {
    text += l;
    text += QStringLiteral("\r\n");
  }
  switch (encoding) {
    case TTextEncoding::Utf8:
      return text.toUtf8();
    case TTextEncoding::Utf8Bom:
      return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case TTextEncoding::Utf16LE:
    case TTextEncoding::Utf16BE: {
      const bool be = encoding == TTextEncoding::Utf16BE;
      QByteArray out;
      out.reserve(2 + 2 * text.size());
      out.append(be ? "\xFE\xFF" : "\xFF\xFE", 2);
      for (const QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        out.append(be ? hi : lo);
        out.append(be ? lo : hi);
      }
      return out;
    }
  }
  return {};
}

TTextRead ReadTextFile(const QString& path, QByteArray& bytes) {
  bytes.clear();
  const auto openError = [&](int err) {
    return TTextRead{TTextReadStatus::ReadError,
                     QStringLiteral("Cannot open file \"%1\": %2").arg(path, SystemError(err))};
  };
  // Opened without waiting, so a named pipe with no writer cannot hang us;
  // what it is comes from the opened file itself, not from its name.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return openError(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return openError(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return openError(EISDIR);
    return {TTextReadStatus::NotRegular,
            QStringLiteral("Cannot read file \"%1\": not a regular file").arg(path)};
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  QFile f;
  if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return {TTextReadStatus::ReadError,
            QStringLiteral("Cannot open file \"%1\": %2").arg(path, f.errorString())};
  }
  if (f.size() > MaxTextFileSize) return {TTextReadStatus::TooLarge, {}};
  // Read one byte past the limit, for files that grow or report no size.
  bytes = f.read(MaxTextFileSize + 1);
  if (f.error() != QFileDevice::NoError) {
    bytes.clear();
    return {TTextReadStatus::ReadError,
            QStringLiteral("Cannot read file \"%1\": %2").arg(path, f.errorString())};
  }
  if (bytes.size() > MaxTextFileSize) {
    bytes.clear();
    return {TTextReadStatus::TooLarge, {}};
  }
  return {};
}

namespace {
TTextFileWrite gWrite = nullptr;
ssize_t SystemWrite(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
}  // namespace

TTextFileWrite SetTextFileWriteForTest(TTextFileWrite write) {
  return std::exchange(gWrite, write);
}

namespace {

// A new file in dir, named ".cantiva-" and six random letters: short, so a
// target whose name is as long as the filesystem allows still gets a temporary
// beside it (the target's name with a suffix would pass that limit). The mode
// is the system's default for new files, or 0600 when asked for.
int CreateTemporary(const QByteArray& dir, mode_t mode, QByteArray& name) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = dir + "/.cantiva-";
    for (int i = 0; i < 6; ++i)
      name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

TTextWrite WriteTextFile(const QString& path, const QByteArray& bytes) {
  const auto fail = [&](const QString& reason) {
    return TTextWrite{false, QStringLiteral("Cannot create file \"%1\": %2").arg(path, reason)};
  };
  const QFileInfo info(path);
  // A read-only file stays read-only, also for a user whom the system would
  // let replace it: the mode bits, not what this user may do (WriteUser).
  constexpr auto anyWrite =
      QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
  if (info.isFile() && (!info.isWritable() || !(info.permissions() & anyWrite)))
    return fail(SystemError(EACCES));
  if (info.isDir()) return fail(SystemError(EISDIR));
  // A link is followed: the file it names is replaced and the link stays.
  QString target = path;
  if (info.isSymLink() && !info.canonicalFilePath().isEmpty()) target = info.canonicalFilePath();
  const QByteArray final = QFile::encodeName(target);
  const QByteArray dir = QFile::encodeName(QFileInfo(target).absolutePath());

  // A file replaced keeps its mode; a new one gets the system's default.
  struct stat old {};
  const bool replacing = ::stat(final.constData(), &old) == 0;
  QByteArray temporary;
  const int fd = CreateTemporary(dir, replacing ? 0600 : 0666, temporary);
  if (fd < 0) return fail(SystemError(errno));
  const auto failWrite = [&](int err) {
    ::close(fd);
    ::unlink(temporary.constData());
    return fail(SystemError(err));
  };
  if (replacing && ::fchmod(fd, old.st_mode & 07777) != 0) return failWrite(errno);
  // Written unbuffered through the descriptor, so a full disk is seen here,
  // before the rename could put a short file over the old one.
  const TTextFileWrite write = gWrite ? gWrite : SystemWrite;
  for (qsizetype done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failWrite(errno);
    if (n == 0) return failWrite(EIO);
    done += n;
  }
  // Space some filesystems hand out only when the data reaches the disk.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return failWrite(errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temporary.constData());
    return fail(SystemError(err));
  }
  if (::rename(temporary.constData(), final.constData()) != 0) {
    const int err = errno;
    ::unlink(temporary.constData());
    return fail(SystemError(err));
  }
  return {true, {}};
}

TTextRead TTextBuffer::LoadFromFile(const QString& path) {
  fLines.clear();
  QByteArray bytes;
  const TTextRead r = ReadTextFile(path, bytes);
  if (r.Status != TTextReadStatus::Ok) return r;
  TDecodedText d = DecodeText(bytes);
  fEncoding = d.Encoding;
  fLines = SplitLines(d.Text);
  return r;
}

TTextWrite TTextBuffer::SaveToFile(const QString& path) const {
  for (qsizetype i = 0; i < fLines.size(); ++i) {
    const QString& l = fLines[i];
    if (l.contains(u'\r') || l.contains(u'\n') || l.contains(QChar(0)))
      return {false, QStringLiteral("Cannot save file \"%1\": line %2 holds a line break.")
                         .arg(path).arg(i)};
  }
  return WriteTextFile(path, EncodeLines(fLines, fEncoding));
}

}  // namespace cantiva
