/*
 * Builds the window's two pick lists: the 128 General MIDI programs and the percussion keys 27 to
 * 87, each entry a number, a space and a name. The instrument list numbers from 1, while the drum
 * list shows the key itself. So an instrument index is used as the program number as it stands,
 * and a drum index becomes a key by adding FirstDrumKey.
 */
#include "app/Instruments.h"

namespace cantiva {

QStringList InstrumentNames() {
  static const char* const names[128] = {
      "Acoustic Grand Piano", "Bright Acoustic Piano", "Electric Grand Piano", "Honky-tonk Piano",
      "Rhodes Piano", "Chorus Piano", "Harpsichord", "Clavinet", "Celesta", "Glockenspiel",
      "Music Box", "Vibraphone", "Marimba", "Xylophone", "Tubular Bells", "Dulcimer",
      "Hammond Organ", "Percussive Organ", "Rock Organ", "Church Organ", "Reed Organ",
      "Accordion", "Harmonica", "Tango Accordion", "Acoustic Guitar (nylon)",
      "Acoustic Guitar (steel)", "Electric Guitar (jazz)", "Electric Guitar (clean)",
      "Electric Guitar (muted)", "Overdriven Guitar", "Distortion Guitar", "Guitar Harmonics",
      "Acoustic Bass", "Electric Bass (finger)", "Electric Bass (pick)", "Fretless Bass",
      "Slap Bass 1", "Slap Bass 2", "Synth Bass 1", "Synth Bass 2", "Violin", "Viola", "Cello",
      "Contrabass", "Tremolo Strings", "Pizzicato Strings", "Orchestral Harp", "Timpani",
      "String Ensemble 1", "String Ensemble 2", "Synth Strings 1", "Synth Strings 2",
      "Choir Aahs", "Voice Oohs", "Synth Voice", "Orchestra Hit", "Trumpet", "Trombone", "Tuba",
      "Muted Trumpet", "French Horn", "Brass Section", "Synth Brass 1", "Synth Brass 2",
      "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax", "Oboe", "English Horn", "Bassoon",
      "Clarinet", "Piccolo", "Flute", "Recorder", "Pan Flute", "Bottle Blow", "Shakuhachi",
      "Whistle", "Ocarina", "Lead 1 (square)", "Lead 2 (saw tooth)", "Lead 3 (calliope lead)",
      "Lead 4 (chiff lead)", "Lead 5 (charang)", "Lead 6 (voice)", "Lead 7 (fifths)",
      "Lead 8 (brass + lead)", "Pad 1 (new age)", "Pad 2 (warm)", "Pad 3 (polysynth)",
      "Pad 4 (choir)", "Pad 5 (bowed)", "Pad 6 (metallic)", "Pad 7 (halo)", "Pad 8 (sweep)",
      "FX 1 (rain)", "FX 2 (sound track)", "FX 3 (crystal)", "FX 4 (atmosphere)", "FX 5 (bright)",
      "FX 6 (goblins)", "FX 7 (echoes)", "FX 8 (sci-fi)", "Sitar", "Banjo", "Shamisen", "Koto",
      "Kalimba", "Bagpipe", "Fiddle", "Shanai", "Tinkle Bell", "Agogo", "Steel Drums",
      "Wood Block", "Taiko Drum", "Melodic Tom", "Synth Drum", "Reverse Cymbal",
      "Guitar Fret Noise", "Breath Noise", "Seashore", "Bird Tweet", "Telephone Ring",
      "Helicopter", "Applause", "Gunshot"};
  QStringList l;
  // Index i is shown as i + 1: index 0 reads "1 Acoustic Grand Piano", and DoChChange sends the
  // index itself, 0, as its program number.
  for (int i = 0; i < 128; ++i) l << QStringLiteral("%1 %2").arg(i + 1).arg(QLatin1String(names[i]));
  return l;
}

QStringList DrumKeyNames() {
  // The named keys are 35 to 81 in order, 47 of them, so key k reads named[k - 35].
  static const char* const named[47] = {
      "Acoustic Bass Drum", "Bass Drum 1", "Side Stick", "Acoustic Snare", "Hand Clap",
      "Electric Snare", "Low Floor Tom", "Closed Hi-Hat", "High Floor Tom", "Pedal Hi-Hat",
      "Low Tom", "Open Hi-Hat", "Low-Mid Tom", "Hi Mid Tom", "Crash Cymbal 1", "High Tom",
      "Ride Cymbal 1", "Chinese Cymbal", "Ride Bell", "Tambourine", "Splash Cymbal", "Cowbell",
      "Crash Cymbal 2", "Vibraslap", "Ride Cymbal 2", "High Bongo", "Low Bongo",
      "Mute High Conga", "Open High Conga", "Low Conga", "High Timbale", "Low Timbale",
      "High Agogo", "Low Agogo", "Cabasa", "Maracas", "Short Whistle", "Long Whistle",
      "Short Guiro", "Long Guiro", "Claves", "High Wood Block", "Low Wood Block", "Mute Cuica",
      "Open Cuica", "Mute Triangle", "Open Triangle"};
  QStringList l;
  // One entry per key, 61 in all, so list index 0 is key 27 and index 60 is key 87.
  for (int key = FirstDrumKey; key <= LastDrumKey; ++key) {
    // Keys below 35 or above 81 share the label "Extra sound": 27 gives "27 Extra sound", 35 gives
    // "35 Acoustic Bass Drum", 81 gives named[46], "81 Open Triangle", and 82 gives "82 Extra
    // sound".
    const bool extra = key < 35 || key > 81;
    l << QStringLiteral("%1 %2").arg(key).arg(
             QLatin1String(extra ? "Extra sound" : named[key - 35]));
  }
  return l;
}

}  // namespace cantiva
