#pragma once
#include <QString>
#include <QStringList>

namespace cantiva {

// Item 0 of every beat list: no beat.
inline const QString TxtNoBeat = QStringLiteral("     - - - - - - - ");

// The three beat lists of the main window.
enum class TBeatList { DrumBeats, DrumBeat1, DrumBeat2 };

// The items of a list, item 0 first; every other item names a beat file.
const QStringList& BeatListItems(TBeatList list);

// The 66 beats of the three lists, in list order.
QStringList BeatNames();

// The beat file of an item: its text is the file's base name, spaces kept.
QString BeatFilePath(const QString& programFolder, const QString& item);

}  // namespace cantiva
