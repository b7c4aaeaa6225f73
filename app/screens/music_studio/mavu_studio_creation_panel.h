// The studio's creation form: new song or remix, the source and its words,
// the arrangement, the description with its example ideas, the sound presets,
// the instrumental switch, style, lyrics and title, the vocal choices and, on
// the narrow layout, the parameters. Built once; `sync` shows the state.
#pragma once

#include <QtCore/QHash>
#include <QtWidgets/QWidget>

class MavuMusicStudioScreenState;
class MavuStudioBadge;
class MavuStudioParameters;
class MavuStudioTabs;
class MavuStudioTextArea;
class MavuChip;
class MavuSlider;
class MavuSwitch;
class MavuButton;
class StudioSectionTitle;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

// A view over the screen state: it keeps no copy of the form, only widget pointers and the open
// state of its toggles.
class MavuStudioCreationPanel : public QWidget {
  Q_OBJECT

 public:
  // The state is held by reference and must outlive the panel.
  MavuStudioCreationPanel(MavuMusicStudioScreenState& state, bool includeParameters,
                          QWidget* parent = nullptr);
  // Call after the state changes. It overwrites what the widgets show with the form's values.
  void sync();

  MavuStudioTextArea* descriptionField() const { return _description; }
  MavuStudioTextArea* lyricsField() const { return _lyrics; }
  MavuStudioTextArea* titleField() const { return _title; }
  MavuStudioTextArea* styleField() const { return _style; }
  MavuStudioBadge* draftBadge() const { return _draftBadge; }
  // Returns null when no preset has this value.
  MavuChip* presetChip(const QString& value) const { return _presets.value(value); }
  QPushButton* sourceCard() const { return _sourceCard; }
  // Null unless the panel was built with includeParameters.
  MavuStudioParameters* parameters() const { return _parameters; }

 Q_SIGNALS:
  // Emitted when the source card is clicked; the receiver does the choosing.
  void pickSource();

 private:
  // Used during construction only; also fills _presets and _controls.
  QWidget* presetGroup(int group, QWidget* parent);

  MavuMusicStudioScreenState& _state;
  StudioSectionTitle* _heading;
  MavuStudioBadge* _draftBadge;
  MavuChip* _newSong;
  MavuChip* _remix;
  QWidget* _remixBlock;
  QPushButton* _sourceCard;
  MavuChip* _keepWords;
  MavuChip* _changeWords;
  QWidget* _sourceWords;
  QLabel* _loadingWords;
  QToolButton* _originalToggle;
  QLabel* _originalText;
  QPushButton* _insertOriginal;
  QPushButton* _recognise;
  QLabel* _wordsMessage;
  MavuStudioTextArea* _newLyrics;
  QWidget* _keepVocalsRow;
  MavuSwitch* _keepVocals;
  QLabel* _keepVocalsNote;
  MavuChip* _newMusic;
  MavuChip* _lightChanges;
  QLabel* _influenceLine;
  MavuSlider* _influence;
  MavuStudioTabs* _mode;
  MavuStudioTextArea* _description;
  QToolButton* _soundToggle;
  QLabel* _soundSummary;
  QWidget* _soundGroups;
  QPushButton* _resetSound;
  QWidget* _instrumentalRow;
  MavuSwitch* _instrumental;
  QWidget* _advancedBlock;
  MavuStudioTextArea* _style;
  MavuStudioTextArea* _lyrics;
  QPushButton* _draftLyrics;
  MavuStudioTextArea* _title;
  QWidget* _vocals;
  QComboBox* _voice;
  QComboBox* _language;
  MavuStudioParameters* _parameters = nullptr;
  // Chips by preset value; the chips themselves are owned by their parent widgets.
  QHash<QString, MavuChip*> _presets;
  // Inputs to disable while sending. Some get a stricter rule afterwards in sync().
  QList<QWidget*> _controls;
  // True only inside sync(), so the slider handler can ignore changes that the refresh causes.
  bool _syncing = false;
};
