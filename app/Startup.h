#pragma once
#include <QString>
#include <QStringList>

namespace cantiva {

// The media framework's version; empty when none was found. Set at the
// start-up dialogue's first tick, which ends the program when it is empty.
extern QString DirectXVersion;
// The first showing starts loading the media libraries; AwaitDirectXVersion
// waits for them and sets DirectXVersion.
void ReadDirectXVersion();
void AwaitDirectXVersion();

// Whether the file writer can encode Ogg Vorbis.
bool VorbisEncoderAvailable();

// Copies each demo project from the program folder into the project folder
// when no file of its name is there; a missing source or a failed copy is
// skipped. The copies are left writable. Returns how many were copied.
int CopyDemoProjects(const QString& appDir, const QString& projectDir);

inline const QString TxtNoMediaFramework = QStringLiteral(
    "This application requires the FFmpeg media libraries installed on your computer. "
    "Please install the latest version of them (libavformat, libavcodec) with your system's "
    "package manager.");
inline const QString TxtCodecMissing =
    QStringLiteral("The program is not correctly installed, codec library missing.");
inline const QString TxtSelectSettings =
    QStringLiteral("Please select midi and audio settings for Cantiva.");
inline const QString TxtErrorLoadingProject = QStringLiteral("Error loading project file.");
QString DemoFolderText(const QString& projectDir);

}  // namespace cantiva
