#include <QSlider>

#include "app/FormMain.h"
#include "app/MixerButton.h"
#include "app/SecondaryForms.h"

namespace cantiva {

namespace {

// The backing file's buttons live on the audio panel; without it they count
// as off.
TMixImage SoloA(const TFormMain& m) {
  return m.FormAudio ? m.FormAudio->SpBtnSoloA->ImageIndex() : TMixImage::SoloOff;
}

}  // namespace

bool TFormMain::TrackAudible(int track) const {
  // The track's own solo is not looked at: a soloed track is audible.
  bool audible = SpBtnMute[track]->ImageIndex() == TMixImage::MuteOff &&
                 SoloA(*this) == TMixImage::SoloOff;
  for (int other = 1; other <= 12 && audible; ++other)
    if (other != track && SpBtnSolo[other]->ImageIndex() != TMixImage::SoloOff) audible = false;
  return audible;
}

void TFormMain::TrackBarVolChange(int track) {
  if (track >= 1 && track <= 12) {
    const bool audible = TrackAudible(track);
    const int16_t volume = audible ? TrackVolume(TrackBarVol[track]->value()) : 0;
    {
      std::lock_guard lock(FCriticalSection);
      TrVol[track] = volume;
    }
    TrackVolumeShown(track, audible, volume);
  }
  ProjChange = true;
}

void TFormMain::TrackVolumeShown(int track, bool audible, int16_t volume) {
  if (audible && track <= 4 && FChannel == track) SelChVol = static_cast<uint8_t>(volume);
  TrackBarVol[track]->setToolTip(TrackVolumeHint(volume));
}

void TFormMain::SpBtnMute1Click(int track) {
  if (track < 1 || track > 12) return;
  SpBtnSolo[track]->SetImageIndex(TMixImage::SoloOff);
  SpBtnMute[track]->SetImageIndex(Toggled(SpBtnMute[track]->ImageIndex()));
  Solonr = static_cast<uint8_t>(track);
  SoloTrack();
  MuteNr = static_cast<uint8_t>(track);
  MuteTrack();
}

void TFormMain::SpBtnSolo1Click(int track) {
  if (track < 1 || track > 12) return;
  SpBtnMute[track]->SetImageIndex(TMixImage::MuteOff);
  SpBtnSolo[track]->SetImageIndex(Toggled(SpBtnSolo[track]->ImageIndex()));
  MuteNr = static_cast<uint8_t>(track);
  MuteTrack();
  Solonr = static_cast<uint8_t>(track);
  SoloTrack();
  // A soloed melodic track becomes the selected one.
  if (track <= 4) SpBtnTrack1Click(track);
}

void TFormMain::MuteTrack() {
  if (MuteNr == 0) {
    if (FormAudio) FormAudio->TrackBarAVolChange();
  } else if (MuteNr <= 12) {
    TrackBarVolChange(MuteNr);
  }
}

void TFormMain::SoloTrack() {
  const int n = Solonr;
  if (n > 12) return;
  const bool on = n == 0 ? SoloA(*this) == TMixImage::SoloOn
                         : SpBtnSolo[n]->ImageIndex() == TMixImage::SoloOn;
  if (!on) {
    // Every volume again from its slider, mute and the solos, as the
    // sliders' handlers give them; set in one unit, as a solo's are.
    std::array<bool, 13> audible{};
    std::array<int16_t, 13> volumes{};
    for (int track = 1; track <= 12; ++track) {
      audible[track] = TrackAudible(track);
      volumes[track] = audible[track] ? TrackVolume(TrackBarVol[track]->value()) : 0;
    }
    {
      std::lock_guard lock(FCriticalSection);
      if (FormAudio) AVol = FormAudio->BackingLevelNow();
      for (int track = 1; track <= 12; ++track) TrVol[track] = volumes[track];
    }
    if (FormAudio) FormAudio->BackingLevelShown();
    for (int track = 1; track <= 12; ++track) TrackVolumeShown(track, audible[track], volumes[track]);
    ProjChange = true;
    return;
  }
  double level = 0;
  std::array<int16_t, 13> volumes{};
  if (n == 0) {
    level = BackingLevel(FormAudio->TrackBarAVol->value());
  } else {
    if (FormAudio) FormAudio->SpBtnSoloA->SetImageIndex(TMixImage::SoloOff);
    volumes[n] = TrackVolume(TrackBarVol[n]->value());
  }
  for (int track = 1; track <= 12; ++track)
    if (track != n) SpBtnSolo[track]->SetImageIndex(TMixImage::SoloOff);
  // One unit, so a step sees the volumes before or after the solo.
  {
    std::lock_guard lock(FCriticalSection);
    AVol = level;
    for (int track = 1; track <= 12; ++track) TrVol[track] = volumes[track];
  }
  ApplyAVol();
}

// --- The backing file's strip on the audio panel ----------------------------

double TFormAudio::BackingLevelNow() const {
  // The backing file's own solo does not silence it; a soloed track does.
  bool audible = SpBtnMuteA->ImageIndex() == TMixImage::MuteOff;
  for (int track = 1; track <= 12 && audible; ++track)
    if (fMain->SpBtnSolo[track]->ImageIndex() != TMixImage::SoloOff) audible = false;
  return audible ? BackingLevel(TrackBarAVol->value()) : 0.0;
}

void TFormAudio::BackingLevelShown() {
  fMain->ApplyAVol();
  TrackBarAVol->setToolTip(BackingLevelHint(TrackBarAVol->value()));
}

void TFormAudio::TrackBarAVolChange() {
  const double level = BackingLevelNow();
  {
    std::lock_guard lock(fMain->FCriticalSection);
    fMain->AVol = level;
  }
  BackingLevelShown();
}

void TFormAudio::SpBtnMuteAClick() {
  SpBtnSoloA->SetImageIndex(TMixImage::SoloOff);
  SpBtnMuteA->SetImageIndex(Toggled(SpBtnMuteA->ImageIndex()));
  fMain->Solonr = 0;
  fMain->SoloTrack();
  fMain->MuteNr = 0;
  fMain->MuteTrack();
}

void TFormAudio::SpBtnSoloAClick() {
  SpBtnMuteA->SetImageIndex(TMixImage::MuteOff);
  SpBtnSoloA->SetImageIndex(Toggled(SpBtnSoloA->ImageIndex()));
  fMain->MuteNr = 0;
  fMain->MuteTrack();
  fMain->Solonr = 0;
  fMain->SoloTrack();
}

}  // namespace cantiva
