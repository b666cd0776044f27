/*
 * Checks how project text files are read, decoded, encoded and saved. Decoding picks UTF-8, a
 * marked UTF encoding or Windows-1252 and reports which one, so a text buffer can write back in
 * the same encoding, and encoding ends every line with CR LF. Reads refuse oversized and
 * non-regular files. Writes, whether the system refuses them or the write hook makes them fail,
 * must keep the old file and leave no stray files behind.
 */
#include "project/TextFile.h"

#include <gtest/gtest.h>

#include "tests/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cantiva {
namespace {

// Builds an array of exactly n bytes, so embedded NUL bytes are kept instead of ending the
// literal.
QByteArray B(const char* s, int n) { return QByteArray(s, n); }

using test::ReadAll;
using test::WriteRaw;

struct TDecodeCase {
  const char* name;
  QByteArray bytes;
  QString text;
  TTextEncoding encoding;
};

TEST(TextFileTest, DecodeHonoursMarksAndFallsBackToWindows1252) {
  // Bytes without a mark that are not valid UTF-8 are read as Windows-1252, yet the reported
  // encoding stays Utf8, so a later save writes them as UTF-8 without a mark; in every encoding a
  // NUL ends the text, and a lone trailing UTF-16 byte becomes U+FFFD.
  const TDecodeCase cases[] = {
      {"ascii", "a\r\nb", u"a\r\nb"_qs, TTextEncoding::Utf8},
      {"utf8", "Caf\xC3\xA9 \xE2\x82\xAC", u"Café €"_qs, TTextEncoding::Utf8},
      {"utf8 four bytes", "\xF0\x9F\x8E\xB5", u"\U0001F3B5"_qs, TTextEncoding::Utf8},
      {"utf8 bom", "\xEF\xBB\xBF" "x\xC3\xA9", u"xé"_qs, TTextEncoding::Utf8Bom},
      {"second utf8 bom stays", "\xEF\xBB\xBF\xEF\xBB\xBF" "x", u"\uFEFFx"_qs, TTextEncoding::Utf8Bom},
      {"utf16le bom", B("\xFF\xFE" "a\0\xE9\0\xAC\x20", 8), u"aé€"_qs, TTextEncoding::Utf16LE},
      {"utf16be bom", B("\xFE\xFF\0a\0\xE9\x20\xAC", 8), u"aé€"_qs, TTextEncoding::Utf16BE},
      {"cp1252", "Caf\xE9 \x80 \x9F", u"Café € Ÿ"_qs, TTextEncoding::Utf8},
      {"cp1252 unassigned byte", "\x81", QString(QChar(0x81)), TTextEncoding::Utf8},
      {"overlong utf8 is not utf8", "\xC0\xAF", u"À¯"_qs, TTextEncoding::Utf8},
      {"surrogate in utf8 is not utf8", "\xED\xA0\x80", u"í\u00A0€"_qs, TTextEncoding::Utf8},
      {"cut utf8 sequence is not utf8", "ab\xC3", u"abÃ"_qs, TTextEncoding::Utf8},
      {"nul ends 8-bit text", B("ab\0\xE9\xFF", 5), u"ab"_qs, TTextEncoding::Utf8},
      {"nul ends utf16 text", B("\xFF\xFE" "a\0\0\0b\0", 8), u"a"_qs, TTextEncoding::Utf16LE},
      {"nul ends utf8 bom text", B("\xEF\xBB\xBF" "a\0b", 6), u"a"_qs, TTextEncoding::Utf8Bom},
      {"odd utf16 tail", B("\xFE\xFF\0a\0", 5), u"a\uFFFD"_qs, TTextEncoding::Utf16BE},
      {"empty", "", QString(), TTextEncoding::Utf8},
  };
  for (const auto& c : cases) {
    const TDecodedText d = DecodeText(c.bytes);
    EXPECT_EQ(d.Text, c.text) << c.name;
    EXPECT_EQ(d.Encoding, c.encoding) << c.name;
  }
}

TEST(TextFileTest, SplitLinesAtEveryKindOfLineEnd) {
  const struct {
    QString text;
    QStringList lines;
  } cases[] = {
      {u""_qs, {}},
      {u"a"_qs, {u"a"_qs}},
      {u"a\r\n"_qs, {u"a"_qs}},
      {u"a\rb\nc\r\nd"_qs, {u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs}},
      {u"a\n\n"_qs, {u"a"_qs, u""_qs}},
      {u"\r\n"_qs, {u""_qs}},
      {u"a\r\r\n"_qs, {u"a"_qs, u""_qs}},
      {u"\n\r"_qs, {u""_qs, u""_qs}},
      {u"a\r"_qs, {u"a"_qs}},
  };
  // A line end at the very end adds no empty line, but each further one does: "a\n\n" gives "a"
  // and "", and in "a\r\r\n" the lone CR ends "a" while the CR LF ends an empty line.
  for (const auto& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << c.text.toStdString();
}

TEST(TextFileTest, EncodeEndsEveryLineWithCrLfAndRoundTripsEachEncoding) {
  const QStringList lines = {u"CantivaProjectFile"_qs, u""_qs, u"/home/ü/Café \U0001F3B5.wav"_qs};
  // Every line, the last one included, ends in CR LF, and UTF-16 output starts with its byte-order
  // mark.
  EXPECT_EQ(EncodeLines({u"a"_qs, u""_qs}, TTextEncoding::Utf8), QByteArray("a\r\n\r\n"));
  EXPECT_EQ(EncodeLines({u"a"_qs}, TTextEncoding::Utf16BE), B("\xFE\xFF\0a\0\r\0\n", 8));
  EXPECT_EQ(EncodeLines({u"a"_qs}, TTextEncoding::Utf16LE), B("\xFF\xFE" "a\0\r\0\n\0", 8));
  EXPECT_EQ(EncodeLines({u"a"_qs}, TTextEncoding::Utf8Bom), QByteArray("\xEF\xBB\xBF" "a\r\n"));
  // Each encoding must be detected again from its own output and give back the same lines,
  // including the empty line and a character outside the Basic Multilingual Plane.
  for (auto e : {TTextEncoding::Utf8, TTextEncoding::Utf8Bom, TTextEncoding::Utf16LE,
                 TTextEncoding::Utf16BE}) {
    const TDecodedText d = DecodeText(EncodeLines(lines, e));
    EXPECT_EQ(d.Encoding, e);
    EXPECT_EQ(SplitLines(d.Text), lines);
  }
}

TEST(TextFileTest, ReadRefusesFilesOverOneMebibyteUnread) {
  QTemporaryDir dir;
  const QString at = dir.filePath(u"at"_qs), over = dir.filePath(u"over"_qs);
  // A file of exactly MaxTextFileSize bytes still reads; one byte more is refused.
  WriteRaw(at, QByteArray(MaxTextFileSize, 'a'));
  WriteRaw(over, QByteArray(MaxTextFileSize + 1, 'a'));
  QByteArray bytes;
  EXPECT_EQ(ReadTextFile(at, bytes).Status, TTextReadStatus::Ok);
  EXPECT_EQ(bytes.size(), MaxTextFileSize);
  EXPECT_EQ(ReadTextFile(over, bytes).Status, TTextReadStatus::TooLarge);
  // bytes still held the first file at this point, so this shows that a refused read clears the
  // output.
  EXPECT_TRUE(bytes.isEmpty());
}

TEST(TextFileTest, ReadOfMissingFileOrFolderIsAReadErrorWithTheSystemsReason) {
  QTemporaryDir dir;
  QByteArray bytes;
  const TTextRead missing = ReadTextFile(dir.filePath(u"none.ctv"_qs), bytes);
  EXPECT_EQ(missing.Status, TTextReadStatus::ReadError);
  EXPECT_TRUE(missing.ErrorText.contains(u"none.ctv"_qs));
  EXPECT_TRUE(missing.ErrorText.contains(u"No such file"_qs)) << missing.ErrorText.toStdString();
  // A folder is a ReadError, not NotRegular like the pipe and /dev/null below.
  EXPECT_EQ(ReadTextFile(dir.path(), bytes).Status, TTextReadStatus::ReadError);
}

TEST(TextFileTest, ReadRefusesAnythingButARegularFileWithoutWaiting) {
  QTemporaryDir dir;
  const QString pipe = dir.filePath(u"pipe.ctv"_qs), file = dir.filePath(u"file"_qs),
                link = dir.filePath(u"link"_qs);
  // If ReadTextFile blocks on opening the pipe, the fifo's writer releases it, so the test fails
  // instead of hanging.
  test::TFifo fifo(pipe, "written into the pipe\r\n");
  QByteArray bytes;
  const TTextRead r = ReadTextFile(pipe, bytes);
  EXPECT_EQ(r.Status, TTextReadStatus::NotRegular);
  EXPECT_TRUE(r.ErrorText.contains(pipe));
  EXPECT_TRUE(bytes.isEmpty());
  EXPECT_EQ(ReadTextFile(u"/dev/null"_qs, bytes).Status, TTextReadStatus::NotRegular);
  TTextBuffer buf;
  buf.SetLines({u"old"_qs});
  // A refused load empties the buffer and drops the line it held.
  EXPECT_EQ(buf.LoadFromFile(pipe).Status, TTextReadStatus::NotRegular);
  EXPECT_EQ(buf.Count(), 0);
  // A link to a regular file is read through.
  WriteRaw(file, "a\r\n");
  ASSERT_TRUE(QFile::link(file, link));
  EXPECT_EQ(ReadTextFile(link, bytes).Status, TTextReadStatus::Ok);
  EXPECT_EQ(bytes, "a\r\n");
}

// Every failed write reports failure and leaves the old file as it was.
TEST(TextFileTest, FailedWriteKeepsTheOldFile) {
  QTemporaryDir dir;
  const QString old = dir.filePath(u"old.ctv"_qs);
  WriteRaw(old, "old");
  const QString readOnly = dir.filePath(u"ro.ctv"_qs);
  WriteRaw(readOnly, "old");
  // The owner is left no write permission, so replacing this file is refused, just as the other
  // cases are refused for a missing or wrong folder.
  QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadUser);

  const struct {
    const char* name;
    QString path;
  } cases[] = {
      {"missing folder", dir.filePath(u"missing/x.ctv"_qs)},
      {"folder is a file", old + u"/x.ctv"_qs},
      {"read-only file", readOnly},
      {"target is a folder", dir.path()},
  };
  for (const auto& c : cases) {
    const TTextWrite w = WriteTextFile(c.path, "new");
    EXPECT_FALSE(w.Ok) << c.name;
    EXPECT_FALSE(w.ErrorText.isEmpty()) << c.name;
  }
  EXPECT_EQ(ReadAll(old), "old");
  EXPECT_EQ(ReadAll(readOnly), "old");
  // Hidden entries are counted too, so a leftover whose name starts with a dot would show; only
  // old.ctv and ro.ctv may remain.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);  // no leftovers

  // The same file still takes a normal save afterwards.
  EXPECT_TRUE(WriteTextFile(old, "new").Ok);
  EXPECT_EQ(ReadAll(old), "new");
}

// Names up to the filesystem's limit save, their temporary file included;
// a longer one gets the system's reason. Nothing is left behind either way.
TEST(TextFileTest, NamesUpToTheFilesystemsLimitSaveAndLongerOnesSaySo) {
  QTemporaryDir dir;
  // This is the name limit of the filesystem that holds the temporary folder; 250 is a plain case,
  // and the limit itself is the edge.
  const long limit = ::pathconf(QFile::encodeName(dir.path()).constData(), _PC_NAME_MAX);
  ASSERT_GE(limit, 250);
  for (const long length : {250L, limit}) {
    // length − 4 letters plus ".ctv" make a name of exactly length characters; a limit of 255
    // would give 251 letters and a 255-character name.
    const QString path = dir.filePath(QString(int(length) - 4, u'n') + u".ctv"_qs);
    SCOPED_TRACE(length);
    const TTextWrite first = WriteTextFile(path, "one");
    EXPECT_TRUE(first.Ok) << first.ErrorText.toStdString();
    // Saving again over the existing file must also work at full length.
    EXPECT_TRUE(WriteTextFile(path, "two").Ok);  // over the file saved before
    EXPECT_EQ(ReadAll(path), "two");
    QFile::remove(path);
  }
  // limit − 3 letters plus ".ctv" is one character over the limit.
  const QString tooLong = dir.filePath(QString(int(limit) - 3, u'n') + u".ctv"_qs);
  const TTextWrite w = WriteTextFile(tooLong, "one");
  EXPECT_FALSE(w.Ok);
  EXPECT_EQ(w.ErrorText, u"Cannot create file \""_qs + tooLong + u"\": File name too long"_qs);
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// A save keeps what the old file was: its mode, and a link stays a link to
// the file it names. A new file gets the system's default mode.
TEST(TextFileTest, SaveKeepsTheModeAndFollowsALink) {
  QTemporaryDir dir;
  const QString file = dir.filePath(u"a.ctv"_qs), link = dir.filePath(u"link.ctv"_qs);
  WriteRaw(file, "old");
  // With the group read bit added, this sets mode 0640, the mode checked after the save.
  ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ReadUser |
                                              QFileDevice::WriteUser));
  ASSERT_TRUE(QFile::link(file, link));
  ASSERT_TRUE(WriteTextFile(link, "new").Ok);
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(ReadAll(file), "new");
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // Setting umask 022 for the new file makes its expected mode independent of the caller's mask;
  // the old mask is restored right after.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(WriteTextFile(dir.filePath(u"b.ctv"_qs), "b").Ok);
  ::umask(mask);
  ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(u"b.ctv"_qs)).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// A write that fails partway, however the disk says so, never replaces the
// old file, and the reason is the system's.
TEST(TextFileTest, WriteFailingPartwayKeepsTheOldFile) {
  QTemporaryDir dir;
  const QString old = dir.filePath(u"old.ctv"_qs);
  WriteRaw(old, "old");
  // The hook lambda captures nothing, so its call count is a static, reset here so that repeated
  // runs of the test start from zero.
  static int calls;
  calls = 0;
  // The first write goes through in part, the next finds the disk full.
  const auto full = [](int fd, const void* data, size_t size) -> ssize_t {
    // The first call writes at most 2 of the 10000 bytes and returns that short count, so the
    // writer has to call again; that second call fails with ENOSPC.
    if (calls++ == 0) return ::write(fd, data, std::min<size_t>(size, 2));
    errno = ENOSPC;
    return -1;
  };
  const TTextFileWrite before = SetTextFileWriteForTest(full);
  const TTextWrite w = WriteTextFile(old, QByteArray(10000, 'n'));
  // The hook is put back before any expectation, so later tests write normally.
  SetTextFileWriteForTest(before);
  EXPECT_FALSE(w.Ok);
  EXPECT_TRUE(w.ErrorText.endsWith(u": No space left on device"_qs)) << w.ErrorText.toStdString();
  EXPECT_EQ(ReadAll(old), "old");
  // Only old.ctv remains: nothing the failed save created is left.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);  // no leftovers
}

// The same on a real full filesystem: a small tmpfs, mounted only by root.
TEST(TextFileTest, FullDiskKeepsTheOldFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  QTemporaryDir dir;
  const QByteArray mount = QFile::encodeName(dir.path());
  // A 64 KiB tmpfs mounted over the temporary folder, so free space runs out quickly.
  if (::mount("tmpfs", mount.constData(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "tmpfs cannot be mounted here: " << std::strerror(errno);
  const QString old = dir.filePath(u"old.ctv"_qs), fresh = dir.filePath(u"new.ctv"_qs);
  WriteRaw(old, "old");
  // Fill what is left.
  {
    QFile filler(dir.filePath(u"filler"_qs));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'f');
    // Unbuffered writes of 4096 bytes go on until one comes up short, which means the tmpfs is
    // full.
    while (filler.write(block) == block.size()) {}
  }
  const QByteArray bytes(20000, 'n');
  const TTextWrite overOld = WriteTextFile(old, bytes);
  const TTextWrite asNew = WriteTextFile(fresh, bytes);
  // Everything is read before the unmount, which takes the tmpfs files away from the folder.
  const QByteArray kept = ReadAll(old);
  const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
  ::umount2(mount.constData(), MNT_DETACH);
  for (const TTextWrite& w : {overOld, asNew}) {
    EXPECT_FALSE(w.Ok);
    EXPECT_TRUE(w.ErrorText.endsWith(u": No space left on device"_qs)) << w.ErrorText.toStdString();
  }
  EXPECT_EQ(kept, "old");
  // There is no new.ctv and nothing else, so neither failed save left a file.
  EXPECT_EQ(left, QStringList({u"filler"_qs, u"old.ctv"_qs}));
}

TEST(TextFileTest, BufferSavesInTheEncodingOfTheLastFileRead) {
  QTemporaryDir dir;
  const QString be = dir.filePath(u"be.txt"_qs), plain = dir.filePath(u"plain.txt"_qs);
  const QString out = dir.filePath(u"out.txt"_qs);
  WriteRaw(be, B("\xFE\xFF\0x\0\n", 6));
  WriteRaw(plain, "caf\xE9\n");

  TTextBuffer buf;
  EXPECT_EQ(buf.Encoding(), TTextEncoding::Utf8);
  ASSERT_EQ(buf.LoadFromFile(be).Status, TTextReadStatus::Ok);
  EXPECT_EQ(buf.Lines(), QStringList{u"x"_qs});
  // A file that cannot be read empties the buffer and keeps the encoding.
  EXPECT_EQ(buf.LoadFromFile(dir.filePath(u"none"_qs)).Status, TTextReadStatus::ReadError);
  EXPECT_EQ(buf.Count(), 0);
  // The encoding is still UTF-16BE from be.txt, so the following save uses it.
  EXPECT_EQ(buf.Encoding(), TTextEncoding::Utf16BE);

  buf.SetLines({u"é"_qs});
  ASSERT_TRUE(buf.SaveToFile(out).Ok);
  // Lines set by hand are saved in the kept encoding, with its mark and CR LF.
  EXPECT_EQ(ReadAll(out), B("\xFE\xFF\0\xE9\0\r\0\n", 8));

  // A Windows-1252 file is written back as UTF-8 without a mark.
  ASSERT_EQ(buf.LoadFromFile(plain).Status, TTextReadStatus::Ok);
  EXPECT_EQ(buf.Lines(), QStringList{u"café"_qs});
  ASSERT_TRUE(buf.SaveToFile(out).Ok);
  EXPECT_EQ(ReadAll(out), QByteArray("caf\xC3\xA9\r\n"));
}

TEST(TextFileTest, BufferRefusesLinesThatWouldSplit) {
  QTemporaryDir dir;
  const QString out = dir.filePath(u"out.txt"_qs);
  WriteRaw(out, "old");
  TTextBuffer buf;
  // Each bad line holds an LF, a CR or a NUL, which would split or cut it when the file is read
  // back.
  for (const QString& bad : QStringList{u"a\nb"_qs, u"a\rb"_qs, u"a"_qs + QChar(0) + u"b"_qs}) {
    buf.SetLines({u"ok"_qs, bad});
    const TTextWrite w = buf.SaveToFile(out);
    EXPECT_FALSE(w.Ok);
    // The bad line is at index 1, so the error counts lines from zero.
    EXPECT_TRUE(w.ErrorText.contains(u"line 1"_qs)) << w.ErrorText.toStdString();
  }
  // Every refused save left the file untouched.
  EXPECT_EQ(ReadAll(out), "old");
}

}  // namespace
}  // namespace cantiva
