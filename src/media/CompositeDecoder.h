#pragma once
// Composite music tracks: several files played as one channel, each at its
// place on the track's time line, from a point inside the file, for a time,
// with its own volume envelopes; the whole track may carry main envelopes.
// A description travels as one line of ini text that begins with the marker
// and serves as a channel name; the composite converter plays it.
//
// Envelopes are lists of (time ms, volume 0..1000) points compiled into
// straight segments over byte positions of the standard output format.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/SysObj.h"
#include "base/kxIniStorage.h"
#include "media/MediaInfoExtractor3.h"
#include "media/WavConverter.h"

namespace zel::media {

class TMusicPlayer;

extern const char16_t CompositeMarker[];  // "9213AB40-17BB-458F-9C4C-1806F44BEB65"
constexpr size_t kCompositeMarkerLength = 36;

// The start of the sample frame at t ms of the standard output format.
int64_t BytesOf(int64_t ms);

struct TVolumeItem {
  int32_t Time;    // ms
  int32_t Volume;  // thousandths
};

// A compiled segment end.
struct TVolumeItem2 {
  int64_t Position;  // bytes of the standard output format
  double Slope;      // gain change per sample frame over the segment ending here
  bool Last;
  double Gain;  // volume / 1000 here
  bool Flat;
};

class TVolumeParams : public base::TObj {
 public:
  void AddPoint(int32_t time, int32_t volume) { FPoints.push_back({time, volume}); }
  int32_t GetCount() const { return int32_t(FPoints.size()); }
  void Compile(int32_t endMs);
  // 1000 without points, else the first point stored.
  int32_t GetFirstVolume() const { return FPoints.empty() ? 1000 : FPoints.front().Volume; }
  void LoadFromIni(base::TIniStorage& ini, const std::u16string& prefix);
  void SaveToIni(base::TIniStorage& ini, const std::u16string& prefix) const;
  void SetGain(double gain);
  void SeekTo(int64_t position);
  double SlopeAt(int64_t position, bool& ended, bool& flat);

  double Gain() const { return FGain; }
  bool Unity() const { return FUnity; }
  bool Generated() const { return FGenerated; }
  void SetGenerated(bool generated) { FGenerated = generated; }
  const std::vector<TVolumeItem>& Points() const { return FPoints; }
  const std::vector<TVolumeItem2>& Segments() const { return FSegments; }

 private:
  std::vector<TVolumeItem> FPoints;
  std::vector<TVolumeItem2> FSegments;
  double FGain = 1.0;
  bool FGenerated = false;
  int32_t FCursor = 0;
  bool FUnity = true;
};

class TVolumeParamsList : public base::TObj {
 public:
  explicit TVolumeParamsList(bool defaultFade) : FDefaultFade(defaultFade) {}

  TVolumeParams* Add();
  void Clear() { FList.clear(); }
  void RemoveGenerated();
  bool LoadFromIni(base::TIniStorage& ini, const std::u16string& prefix);
  void SaveToIni(base::TIniStorage& ini, const std::u16string& prefix);
  // With the default fade, adds a generated 10 ms fade-in and fade-out.
  void Compile(int32_t endMs);
  void SeekTo(int64_t position);
  void Step(int64_t position, bool& ended);
  double Product(bool& allUnity) const;

  int32_t Count() const { return int32_t(FList.size()); }
  TVolumeParams* Get(int32_t i) const { return FList[size_t(i)].get(); }

 private:
  std::vector<base::TOwned<TVolumeParams>> FList;
  bool FDefaultFade;
};

class TCompositeItem : public base::TObj {
 public:
  TCompositeItem() : Envelopes(base::MakeOwned<TVolumeParamsList>(true)) {}

  TVolumeParams* GetVolumeParams() { return Envelopes->Add(); }
  // "frames:volume" pairs, frames at 44100 Hz and volume in 16.16; a number
  // that is not an integer raises EConvertError, the points before it stay.
  void ParseVolumePoints(const std::string& text, int32_t offsetMs);
  bool LoadFromIni(base::TIniStorage& ini, int32_t index);
  void SaveToIni(base::TIniStorage& ini, int32_t index, int32_t timeOffset);

  std::u16string FileName;
  int32_t TimeLine = 0;   // ms on the track
  int32_t BeginTime = 0;  // ms into the file
  int32_t Duration = 0;   // ms; 0 to the end of the file
  base::TOwned<TVolumeParamsList> Envelopes;
};

class TCompositeParams : public base::TObj {
 public:
  TCompositeItem* AddItem(const std::u16string& fileName, int32_t timeLine);
  void DeleteItem(TCompositeItem* item);
  void Clear();
  TVolumeParams* GetMainVolumeParams();
  void SaveToText(std::u16string& text);
  bool LoadFromText(const std::u16string& text);
  void FillFormatRecord(TAudioFormatRecord& record) const;

  int32_t Count() const { return int32_t(FItems.size()); }
  TCompositeItem* Item(int32_t i) const { return FItems[size_t(i)].get(); }
  TVolumeParamsList* MainEnvelopes() const { return FMain.get(); }

  int32_t Duration = 0;  // ms

 protected:
  virtual TCompositeItem* NewItem() { return new TCompositeItem(); }

  std::vector<base::TOwned<TCompositeItem>> FItems;
  base::TOwned<TVolumeParamsList> FMain;

  friend class TCompositeConverter;
};

// An item while the converter plays it.
class TCompositeItem2 : public TCompositeItem {
 public:
  void Dispose() override;

  TMusicPlayer* Player = nullptr;
  base::TOwned<TWavConverter> Converter;
  TAudioFormatRecord Record;
  bool Opened = false;
  base::TStream* Stream = nullptr;
  int32_t Skip = -1;  // bytes into the current chunk where the item begins
};

class TCompositeParams2 : public TCompositeParams {
 protected:
  TCompositeItem* NewItem() override { return new TCompositeItem2(); }
};

bool OpenCompositeItem(TCompositeItem2* item, TMusicPlayer* player);
void CloseCompositeItem(TCompositeItem2* item);
// Time line + duration; for a duration of 0, time line + the file's duration + 10 s.
int64_t EndOf(const TCompositeItem2* item);

class TCompositeConverter : public TWavConverter {
 public:
  static constexpr uint32_t kChunkBytes = 10000;  // 2500 frames

  TCompositeConverter(TMusicPlayer* player, const std::u16string& name);
  void Dispose() override;

  bool Open(const TAudioFormatRecord& record) override;
  bool ReadInput() override { return true; }
  bool Convert(TLocalBuffer& source) override;
  void Seek(int32_t ms) override;

  // One chunk into the mix buffer; false once the track's end is reached.
  bool MixItems();

  int64_t OutputPosition() const { return FOutputPosition; }
  const std::vector<TCompositeItem2*>& Pending() const { return FPending; }
  const std::vector<TCompositeItem2*>& OpenedItems() const { return FOpened; }
  const std::vector<TCompositeItem2*>& Playing() const { return FPlaying; }
  const std::vector<TCompositeItem2*>& Finished() const { return FFinished; }

 private:
  void SortPending();
  void Finish(TCompositeItem2* item);

  std::vector<TCompositeItem2*> FPending, FOpened, FPlaying, FFinished;
  std::u16string FText;
  base::TOwned<TCompositeParams2> FParams;
  TMusicPlayer* FPlayer;
  base::TOwned<TLocalBuffer> FMix;
  int64_t FOutputPosition = 0;
  std::vector<int32_t> FAccumulator;
  bool FSought = false;
  base::TOwned<TVolumeParamsList> FMain;
};

// The three hooks.
bool IsCompositeMusicFile(const std::u16string& name);
bool LoadCompositeParams(const std::string& name, TAudioFormatRecord& record);
TWavConverter* CreateCompositeConverter(TMusicPlayer* player, const std::u16string& name,
                                        const TAudioFormatRecord& record);

void CompositeDecoderInit();

}  // namespace zel::media
