// A song request as the music studio takes it: a free-form text split into
// description, field lines ("Название:", "Стиль:", "Жанр:") and lyrics, with
// what the description says of vocals, voice, language, length and versions.
#pragma once

#include <QString>

#include <optional>

class MavuMusicChatDraft {
 public:
  // The shortest and longest song the studio orders, in seconds.
  static constexpr int kShortestSeconds = 30;
  static constexpr int kLongestSeconds = 420;

  explicit MavuMusicChatDraft(const QString& text);

  // The part before the lyrics without its field lines; may be empty.
  const QString& description() const { return _description; }
  // The last "название" line's value; empty when there is none.
  const QString& title() const { return _title; }
  // Every "стиль" and "жанр" value in order, joined with "; ".
  const QString& style() const { return _style; }
  // Everything after the lyrics marker; empty without one.
  const QString& lyrics() const { return _lyrics; }
  // No vocals asked for (never with lyrics).
  bool instrumental() const { return _instrumental; }
  // "en", "ru" or "auto".
  const QString& language() const { return _language; }
  // "female", "male" or "auto".
  const QString& voice() const { return _voice; }
  // The asked length rounded to 10 s within 30..420 s; none when none was asked.
  std::optional<int> duration() const { return _duration; }
  // A length was asked and `duration` differs from it.
  bool durationAdjusted() const { return _durationAdjusted; }
  // 2 or 1 when two or one version was asked for; none otherwise.
  std::optional<int> variants() const { return _variants; }

 private:
  QString _description;
  QString _title;
  QString _style;
  QString _lyrics;
  bool _instrumental = false;
  QString _language;
  QString _voice;
  std::optional<int> _duration;
  bool _durationAdjusted = false;
  std::optional<int> _variants;
};
