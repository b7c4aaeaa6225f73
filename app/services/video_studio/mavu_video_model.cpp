/*
 * Holds the fixed tables of video models, presets and output resolutions and answers questions
 * about them. Going from a value to its texts and numbers is an index into a table; going back
 * from a JSON value is a search through one name column. An unknown name gives a default in three
 * of the lookups and nothing in the fourth, so a caller can tell a bad model name only through
 * that one.
 */
#include "services/video_studio/mavu_video_model.h"

#include <array>

namespace {

struct ModelRow {
  MavuVideoModel model;
  const char* label;
  const char16_t* base;
  // The job does not read this column: it takes its frame count from the preset, and for ltx from
  // a literal 9 of its own. Change both together.
  int frames;
  // The two spellings differ only for wanPro: "wanPro" here, "wan_pro" in apiName.
  const char* name;
  const char* apiName;
};

// The hyphen of the ltx base text is U+2011: the label must not break there.
constexpr std::array<ModelRow, 3> kModels{{
    {MavuVideoModel::wan, "Mavu Lab 2.1", u"Wan 2.1 VACE", 13, "wan", "wan"},
    {MavuVideoModel::ltx, "Orv Mavu 2.1", u"LTX\u2011Video 2B Distilled", 9, "ltx", "ltx"},
    {MavuVideoModel::wanPro, "Mavu Studio Pro", u"Wan 2.2", 17, "wanPro", "wan_pro"},
}};

struct PresetRow {
  MavuVideoPreset preset;
  const char16_t* label;
  const char* name;
  // The job renders at 12 frames a second, which gives the times in the labels: 13 / 12 ≈ 1.1 s
  // and 25 / 12 ≈ 2.1 s. A new count or rate needs a new label.
  int frames;
  int width;
  int height;
};

constexpr std::array<PresetRow, 3> kPresets{{
    {MavuVideoPreset::quick, u"Быстро · 1,1 с", "quick", 13, 320, 192},
    {MavuVideoPreset::longer, u"Дольше · 2,1 с", "longer", 25, 320, 192},
    {MavuVideoPreset::detail, u"Чётче · 384 × 224", "detail", 17, 384, 224},
}};

struct ResolutionRow {
  MavuVideoResolution resolution;
  // Serves both ways, as the text sent out and as the one recognised on reading, so changing it
  // makes values stored under the old spelling fall back to native.
  const char* value;
  const char16_t* label;
};

constexpr std::array<ResolutionRow, 3> kResolutions{{
    {MavuVideoResolution::native, "native", u"Исходное"},
    {MavuVideoResolution::qhd, "2k", u"2K · 2560 × 1440"},
    {MavuVideoResolution::uhd, "4k", u"4K · 3840 × 2160"},
}};

// The enum value is the index, without a range check. Rows must therefore stand in the order of
// the enumerators, counted from 0, and a new enumerator needs its row.
const ModelRow& row(MavuVideoModel model) { return kModels[static_cast<std::size_t>(model)]; }
const PresetRow& row(MavuVideoPreset preset) { return kPresets[static_cast<std::size_t>(preset)]; }
const ResolutionRow& row(MavuVideoResolution resolution) {
  return kResolutions[static_cast<std::size_t>(resolution)];
}

// The row whose `field` spells the value exactly; none for anything else.
template <typename Row, std::size_t N>
const Row* rowNamed(const std::array<Row, N>& rows, const QJsonValue& value,
                    const char* Row::*field) {
  // A number, null or missing value matches nothing and takes the caller's fallback.
  if (!value.isString()) return nullptr;
  const QString text = value.toString();
  // The comparison is case-sensitive, so "4K" does not find "4k". The pointer returned leads into
  // a constant table and stays valid.
  for (const Row& row : rows)
    if (text == QLatin1String(row.*field)) return &row;
  return nullptr;
}

}  // namespace

// Written out by hand, so a model added to the table must be added here as well.
QList<MavuVideoModel> mavuVideoModels() {
  return {MavuVideoModel::wan, MavuVideoModel::ltx, MavuVideoModel::wanPro};
}
QList<MavuVideoPreset> mavuVideoPresets() {
  return {MavuVideoPreset::quick, MavuVideoPreset::longer, MavuVideoPreset::detail};
}
QList<MavuVideoResolution> mavuVideoResolutions() {
  return {MavuVideoResolution::native, MavuVideoResolution::qhd, MavuVideoResolution::uhd};
}

QString mavuVideoModelLabel(MavuVideoModel model) { return QString::fromUtf8(row(model).label); }
QString mavuVideoModelBase(MavuVideoModel model) { return QString::fromUtf16(row(model).base); }
int mavuVideoModelFrames(MavuVideoModel model) { return row(model).frames; }
QString mavuVideoModelName(MavuVideoModel model) { return QString::fromLatin1(row(model).name); }
QString mavuVideoModelApiName(MavuVideoModel model) {
  return QString::fromLatin1(row(model).apiName);
}

MavuVideoModel mavuVideoModelFromApiName(const QJsonValue& value) {
  const ModelRow* model = rowNamed(kModels, value, &ModelRow::apiName);
  // Anything unknown becomes wan, including "wanPro", which is not the spelling of this column.
  return model ? model->model : MavuVideoModel::wan;
}

std::optional<MavuVideoModel> mavuVideoModelFromName(const QJsonValue& value) {
  const ModelRow* model = rowNamed(kModels, value, &ModelRow::name);
  // Gives no default, leaving the choice for an unknown name to the caller.
  return model ? std::optional(model->model) : std::nullopt;
}

QString mavuVideoPresetLabel(MavuVideoPreset preset) {
  return QString::fromUtf16(row(preset).label);
}
QString mavuVideoPresetName(MavuVideoPreset preset) {
  return QString::fromLatin1(row(preset).name);
}
int mavuVideoPresetFrames(MavuVideoPreset preset) { return row(preset).frames; }
int mavuVideoPresetWidth(MavuVideoPreset preset) { return row(preset).width; }
int mavuVideoPresetHeight(MavuVideoPreset preset) { return row(preset).height; }

MavuVideoPreset mavuVideoPresetFromName(const QJsonValue& value) {
  const PresetRow* preset = rowNamed(kPresets, value, &PresetRow::name);
  // An unknown or absent preset becomes quick, the one with the fewest frames.
  return preset ? preset->preset : MavuVideoPreset::quick;
}

QString mavuVideoResolutionLabel(MavuVideoResolution resolution) {
  return QString::fromUtf16(row(resolution).label);
}
QString mavuVideoResolutionServiceValue(MavuVideoResolution resolution) {
  return QString::fromLatin1(row(resolution).value);
}

MavuVideoResolution mavuVideoResolutionFromName(const QJsonValue& value) {
  // Reads the same short values that mavuVideoResolutionServiceValue() gives, so "2k" returns as
  // qhd, while the enumerator's name "qhd" is unknown and yields native.
  const ResolutionRow* resolution = rowNamed(kResolutions, value, &ResolutionRow::value);
  return resolution ? resolution->resolution : MavuVideoResolution::native;
}
