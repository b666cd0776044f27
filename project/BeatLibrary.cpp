/*
 * Builds the fixed item lists of the three beat combo boxes and derives from them the names of all
 * beats and the path of a beat's file. Each list starts with TxtNoBeat. BeatNames drops that item
 * from each list and joins the rest in DrumBeats, DrumBeat1, DrumBeat2 order.
 */
#include "project/BeatLibrary.h"

namespace cantiva {

namespace {

// Gives prefix1 through prefixlast, e.g. ("RockBeat_", 28) gives RockBeat_1 to RockBeat_28; a last
// below 1 gives an empty list.
QStringList Numbered(const QString& prefix, int last) {
  QStringList l;
  for (int i = 1; i <= last; ++i) l.append(prefix + QString::number(i));
  return l;
}

QStringList DrumBeatsItems() {
  QStringList l{TxtNoBeat,          u"BasicFunk"_qs,  u"BasicMetal"_qs, u"BasicPop"_qs,
                u"BasicRock"_qs,    u"FunkBeat_1"_qs, u"FunkBeat_2"_qs, u"FunkBeat_3"_qs};
  return l + Numbered(u"RockBeat_"_qs, 28);
}

QStringList DrumBeat1Items() {
  return QStringList{TxtNoBeat, u"BasicReggae"_qs} + Numbered(u"ReggaeBeat_"_qs, 12);
}

QStringList DrumBeat2Items() {
  return {TxtNoBeat,           u"BalladBeat_1"_qs,   u"Basic Hip Hop"_qs,   u"BasicBlues"_qs,
          u"BasicBossaNova"_qs, u"BasicJazz_1"_qs,    u"BasicJazz_2"_qs,     u"BasicJazz_3"_qs,
          u"BasicJazz_4"_qs,    u"BasicSamba"_qs,     u"BluesBeat_1"_qs,     u"BossaNovaBeat_1"_qs,
          u"CountryBeat_1"_qs,  u"Hip Hop Beat_1"_qs, u"LatinBeat_1"_qs,     u"SambaBeat_1"_qs,
          u"ShuffleBeat_1"_qs,  u"ShuffleBeat_2"_qs,  u"ShuffleBeat_3"_qs};
}

}  // namespace

const QStringList& BeatListItems(TBeatList list) {
  // Built once on the first call, so the returned reference stays valid for the rest of the
  // program.
  static const QStringList drumBeats = DrumBeatsItems();
  static const QStringList drumBeat1 = DrumBeat1Items();
  static const QStringList drumBeat2 = DrumBeat2Items();
  switch (list) {
    case TBeatList::DrumBeat1: return drumBeat1;
    case TBeatList::DrumBeat2: return drumBeat2;
    // Any other value also falls through to the drum beats list.
    case TBeatList::DrumBeats: break;
  }
  return drumBeats;
}

QStringList BeatNames() {
  QStringList names;
  for (TBeatList list : {TBeatList::DrumBeats, TBeatList::DrumBeat1, TBeatList::DrumBeat2})
    names += BeatListItems(list).mid(1);
  return names;
}

QString BeatFilePath(const QString& programFolder, const QString& item) {
  // The item text is used as it stands, so "Basic Hip Hop" gives folder/Basic Hip Hop.ctv.
  return programFolder + u'/' + item + QStringLiteral(".ctv");
}

}  // namespace cantiva
