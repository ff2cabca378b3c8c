#pragma once
// The TV tuner filter every TV card builds on: what the tuner interface
// keeps and answers the same way whatever the card (the channel, country,
// tuning space and input type it was given, the channels an auto-tune
// found a picture on and their table in the registry, the argument checks
// and results), with the little a card does itself left to it: tuning a
// channel, the channel range, the signal, the frequency it is tuned to and
// its standards. Beside it, the analog media types the filters upstream
// of a TV card's capture filter (tuner, crossbars, TV audio) pass.
#include <map>
#include <mutex>

#include "platform/mg/Filter.h"

namespace mg {

// The analog video (NTSC M) or analog audio type, with no format block.
AM_MEDIA_TYPE AnalogMediaType(bool video);
// Whether a type is analog video, or analog audio.
bool IsAnalogMediaType(const AM_MEDIA_TYPE& mt, bool video);

class TvTunerFilter : public BaseFilter, public TvOnlyTuner {
public:
  HRESULT put_Channel(LONG lChannel, LONG lVideoSubChannel, LONG lAudioSubChannel) override;
  HRESULT get_Channel(LONG* plChannel, LONG* plVideoSubChannel, LONG* plAudioSubChannel) override;
  HRESULT ChannelMinMax(LONG* lChannelMin, LONG* lChannelMax) override;
  HRESULT put_CountryCode(LONG lCountryCode) override;
  HRESULT get_CountryCode(LONG* plCountryCode) override;
  HRESULT put_TuningSpace(LONG lTuningSpace) override;
  HRESULT get_TuningSpace(LONG* plTuningSpace) override;
  HRESULT SignalPresent(LONG* plSignalStrength) override;
  HRESULT get_AvailableTVFormats(LONG* lAnalogVideoStandard) override;
  HRESULT AutoTune(LONG lChannel, LONG* plFoundSignal) override;
  HRESULT StoreAutoTune() override;
  HRESULT get_NumInputConnections(LONG* plNumInputConnections) override;
  HRESULT put_InputType(LONG lIndex, TunerInputType InputType) override;
  HRESULT get_InputType(LONG lIndex, TunerInputType* pInputType) override;
  HRESULT put_ConnectInput(LONG lIndex) override;
  HRESULT get_ConnectInput(LONG* plIndex) override;
  HRESULT get_VideoFrequency(LONG* lFreq) override;
  HRESULT get_AudioFrequency(LONG* lFreq) override;
  // Pin 0 passes analog video, pin 1 analog audio.
  HRESULT CheckMediaType(const Pin& pin, const AM_MEDIA_TYPE& mt) const override;
  std::vector<AM_MEDIA_TYPE> GetMediaTypes(const Pin& pin) const override;

protected:
  // What a channel number means at the moment: the tuner's country, tuning
  // space and input type.
  struct Tuning {
    LONG country = 1;
    LONG tuningSpace = 1;
    TunerInputType input = TunerInputCable;
  };

  // A tuner on `channel` with an analog video output, and an analog audio
  // output when the card's sound leaves the tuner by a pin of its own.
  TvTunerFilter(const CLSID& clsid, LONG channel, bool audioOutput);

  // The card's part. None is called with the tuner's own lock held, so a
  // card may take its locks and call back into the tuner.
  //
  // Tunes the card to a channel; E_INVALIDARG for one it cannot take. The
  // tuner takes the channel as its own only when this succeeds.
  virtual HRESULT TuneChannel(LONG channel, const Tuning& tuning) = 0;
  // The lowest and highest channel the card takes.
  virtual void ChannelRange(const Tuning& tuning, LONG* lowest, LONG* highest) = 0;
  // Whether a station is received on the channel tuned now.
  virtual HRESULT ReadSignal(bool* present) = 0;
  // The vision carrier in Hz the card is tuned to. A failure may still give
  // the frequency it read, which the video frequency's caller receives.
  virtual HRESULT ReadFrequency(const Tuning& tuning, LONG* hz) = 0;
  // The analog standards the card receives.
  virtual LONG Standards() const = 0;
  // The frequency the stored auto-tune table gives a found channel: where
  // it was found, unless the card says otherwise.
  virtual LONG StoredFrequency(LONG channel, LONG foundHz, const Tuning& tuning) const {
    (void)channel;
    (void)tuning;
    return foundHz;
  }

  // Notes a channel where a picture was found, for StoreAutoTune.
  void RememberFound(LONG channel, LONG hz);
  Tuning CurrentTuning() const;

private:
  mutable std::mutex tuningMutex_;
  LONG channel_;
  Tuning tuning_;
  std::map<LONG, LONG> found_;  // channel, frequency found at
};

}  // namespace mg
