#pragma once
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "app/StrGrid.h"
#include "project/TextFile.h"

namespace cantiva {

// The state of a running program that the main window owns, free of widgets,
// so the plain units (step clock, generators, mixer rules, project file) can
// work on it. Families of fields (Tr1Vol..Tr12Vol, d1p..d12P, ...) are arrays
// indexed by track or channel number; index 0 is unused.
struct TMainState {
  TMainState() {
    dP.fill(36);
    iChPan.fill(63);
  }

  // The song lock: guards the grid, the song and track settings and the play
  // position between the UI, timer and MIDI-input threads.
  std::mutex FCriticalSection;

  std::atomic<bool> ReadyClose{false};
  bool PropPlaying = false;
  bool PropOKStop = false;
  bool LoadDemo = false;
  bool CellUsed = false;
  std::atomic<bool> StartupDone{false};
  bool LoadStartFile = false;
  bool DlgBox = false;
  uint8_t SelChVol = 126;
  QString sAppDir;
  QString sStrtFileName;
  std::atomic<uint8_t> FChannel{1};  // also read by the MIDI-input thread
  QStringList InstrumentGroups;
  std::atomic<bool> WillCloseApp{false};
  bool ChooseProp = false;
  bool ProjChange = false;
  bool FrmPropReady = false;
  bool PropCancel = false;
  std::atomic<bool> ClosingRec{false};
  std::atomic<bool> Recording{false};
  bool Paused = false;
  bool WillOpenA = false;
  bool PlayingA = false;
  bool SeqStop = false;
  bool WillOpenProj = false;
  bool DlgYes = false;
  bool DlgCancel = false;
  bool DlgNo = false;
  bool WillCloseProj = false;
  bool LoadBeat = false;
  std::array<uint8_t, 5> iSantChInstr{};  // iSantCh1Instr..iSantCh4Instr
  uint8_t iBits = 24;
  // d1p..d4p: note of the current step of tracks 1-4; d5P..d12P: drum keys.
  std::array<uint8_t, 13> dP{};
  uint8_t NoteNr = 36;
  uint8_t Lnr = 1;
  uint8_t MuteNr = 0;
  uint8_t Solonr = 0;
  uint8_t Add31 = 4;
  uint8_t Add32 = 7;
  uint16_t Interval = 0;
  uint16_t TotCells = 0;
  uint16_t CellCount = 0;
  std::array<int16_t, 5> iChPan{};  // iCh1Pan..iCh4Pan
  std::array<int16_t, 5> iChMod{};  // iCh1Mod..iCh4Mod
  std::array<int16_t, 13> TrVol{};  // Tr1Vol..Tr12Vol
  std::array<int16_t, 5> Root{};    // Root1..Root4
  double AVol = 0;
  uint32_t iSampleRate = 48000;
  uint32_t iOggSampCnt = 0;
  int64_t iOggCurSamp = 0;
  QString sAppName;
  QString sRecFileName, sExt1, sNewExt1, sNewAFile, sOrigFile, sProjName, sNewProjName;
  QString sRExt = QStringLiteral(".wav");

  TStrGrid StrGrid;
  // The project buffer through which project files are written and read.
  TProjBuffer LBoxProj;

  // Control values that the timer thread reads, kept here under the song
  // lock by their change handlers: the Tag of SpBtnRpt (passes, 0 loops),
  // the item index of CBoxKey1 and the pressed track button (0 for none).
  int32_t RptTag = 0;
  int KeyIndex = 0;
  int SelTrack = 0;

  // The external keyboard's modes, under the song lock: the Tags of
  // BtnChSelect and BtnVelocity (1 on), and the channel on which each key
  // it holds sounds (0: not held).
  int ChSelectTag = 0;
  int VelocityTag = 0;
  std::array<uint8_t, 128> HeldKeyChannel{};
};

}  // namespace cantiva
