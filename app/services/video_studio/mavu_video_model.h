// The closed value sets every video path shares: the model that renders a
// clip, the length and detail of a clip of the main model, and the size the
// service's top model delivers. The service and the phone receive them by
// their text names.
#pragma once

#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

// In the order every model list shows them.
enum class MavuVideoModel { wan, ltx, wanPro };
enum class MavuVideoPreset { quick, longer, detail };
enum class MavuVideoResolution { native, qhd, uhd };

QList<MavuVideoModel> mavuVideoModels();
QList<MavuVideoPreset> mavuVideoPresets();
QList<MavuVideoResolution> mavuVideoResolutions();

// The picker's label, e.g. "Mavu Lab 2.1".
QString mavuVideoModelLabel(MavuVideoModel model);
// Shown after "Основа: " under the picker.
QString mavuVideoModelBase(MavuVideoModel model);
// The frame count the studios show for a model other than wan (wan's comes
// from its preset).
int mavuVideoModelFrames(MavuVideoModel model);
// The value name: "wan", "ltx", "wanPro".
QString mavuVideoModelName(MavuVideoModel model);
// The service name every request uses: the value name, except "wan_pro".
QString mavuVideoModelApiName(MavuVideoModel model);
// The history's reading: the model whose service name equals the value, else wan.
MavuVideoModel mavuVideoModelFromApiName(const QJsonValue& value);
// The PC host's reading: the value name exactly, else none.
std::optional<MavuVideoModel> mavuVideoModelFromName(const QJsonValue& value);

QString mavuVideoPresetLabel(MavuVideoPreset preset);
// The value name, which is also the service name.
QString mavuVideoPresetName(MavuVideoPreset preset);
int mavuVideoPresetFrames(MavuVideoPreset preset);
int mavuVideoPresetWidth(MavuVideoPreset preset);
int mavuVideoPresetHeight(MavuVideoPreset preset);
// The preset whose value name equals the value; quick for anything else.
MavuVideoPreset mavuVideoPresetFromName(const QJsonValue& value);

QString mavuVideoResolutionLabel(MavuVideoResolution resolution);
// "native", "2k", "4k".
QString mavuVideoResolutionServiceValue(MavuVideoResolution resolution);
// Compares with the service value, not the value name; native otherwise.
MavuVideoResolution mavuVideoResolutionFromName(const QJsonValue& value);
