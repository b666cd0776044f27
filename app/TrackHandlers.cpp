/*
 * Handlers for the track buttons, instrument lists and drum lists; grid columns, TrVol and dP are
 * touched here only while FCriticalSection is held.
 */
#include <QComboBox>
#include <QSpinBox>

#include "app/FormMain.h"
#include "app/Instruments.h"

namespace cantiva {

void TFormMain::SpBtnTrack1Click(int track) {
  // Selecting a track sends its instrument again.
  if (track >= 1 && track <= 4) CBoxInstrTr1Change(track);
  ResetKeys();
}

void TFormMain::SpBtnTrack1DblClick(int track) {
  if (track >= 1 && track <= 4) {
    std::lock_guard lock(FCriticalSection);
    // Tracks 1 to 4 map to grid columns 0 to 3.
    StrGrid.ClearColumn(track - 1);
  }
  ProjChange = true;
}

void TFormMain::CBoxInstrTr1Change(int track) {
  if (track >= 1 && track <= 4) {
    SpinBoxCh->setValue(track);
    {
      std::lock_guard lock(FCriticalSection);
      // Only the low byte of TrVol[track] becomes the selected channel volume.
      SelChVol = static_cast<uint8_t>(TrVol[track] & 0xFF);
    }
    DoChChange();
    SpBtnTrack[track]->setChecked(true);
  }
  ProjChange = true;
}

void TFormMain::CBoxDrum5Change(int track) {
  if (track >= 5 && track <= 12) {
    // List index 0 gives FirstDrumKey, and each later index the next key.
    const uint8_t key = static_cast<uint8_t>(CBoxDrum[track]->currentIndex() + FirstDrumKey);
    std::lock_guard lock(FCriticalSection);
    dP[track] = key;
  }
  ProjChange = true;
}

}  // namespace cantiva
