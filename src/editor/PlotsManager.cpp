/*
 * Turns a spectrogram into pixmap tiles, lays them out with the layers above them, and converts
 * between scene pixels and seconds, bins and keys. Set fills the tiles and DrawScene derives the
 * pixel scales from the wanted size before redrawing, so a zoom needs only DrawScene. The
 * conversions depend on those scales and give nothing useful before the first layout. The tables
 * of visibility, opacity and z value outlive the items, so redrawn items pick up the current
 * settings. Clear returns to the empty spectrogram and lets go of the job.
 */
#include "PlotsManager.h"

#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QImage>
#include <QPropertyAnimation>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ColorMap.h"
#include "core/Keyboard.h"
#include "core/Spectrogram.h"
#include "core/TranscriptionJob.h"

// Outside any namespace, as the resource's initialiser must be; the library is static, so its
// resources are registered by hand.
static void LoadEditorResources() {
  Q_INIT_RESOURCE(editor_images);
}

namespace {

// trunc(v) as an int within [low, high]; NaN gives low. Clamping first keeps the conversion
// defined for any value.
int ClampedIndex(double v, int low, int high) {
  if (!(v >= low))
    return low;
  if (v >= high)
    return high;
  return static_cast<int>(v);
}

// Shrinks the image to 40 percent along each side, so 50 by 20 pixels become 20 by 8.
QPixmap NoteImage(const char* resource) {
  const QImage image(QString::fromLatin1(resource));
  const QPixmap pixmap = QPixmap::fromImage(image);
  return pixmap.scaled(qRound(pixmap.width() * 0.4), qRound(pixmap.height() * 0.4),
                       Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

}  // namespace

namespace internal {

PlotsManager::PlotsManager(const Spectrogram& empty)
    : spectrogram_(&empty), empty_spectrogram_(&empty) {
  // Must come before the NoteImage calls below, which read from these resources.
  LoadEditorResources();
  for (display::SceneItems layer : all_items_) {
    visible_[layer] = false;
    opacities_[layer] = 1.0;
  }
  // Gives each layer its own height in the stack. SetMode later moves the beats between 10 and the
  // free place at 3.
  z_values_ = {{display::kBackground, 0},   {display::kSpectrogram, 1},
               {display::kNoteLines, 2},    {display::kCandidateNotes, 4},
               {display::kNotes, 5},        {display::kHarmonicLines, 8},
               {display::kPlaybackLine, 6}, {display::kSelection, 7},
               {display::kBeats, 10},       {display::kBeatHighlight, 9}};
  visible_[display::kBackground] = true;
  visible_[display::kBeats] = true;
  visible_[display::kBeatHighlight] = true;
  opacities_[display::kNoteLines] = 0.8;
  opacities_[display::kBeatHighlight] = 0.35;
  glowing_note_ = NoteImage(":/images/glowing_note");
  non_glowing_note_ = NoteImage(":/images/non_glowing_note");
  scene_.setSceneRect(-100, 0, 200, 0);
}

PlotsManager::~PlotsManager() {
  // The animation has no parent to delete it. The QPointer is null if it is already gone, and
  // deleting null does nothing.
  delete playback_animation_.data();
}

// Replaces the tiles but neither the items on screen nor the pixel scales, so DrawScene has to
// follow before the new spectrogram appears.
void PlotsManager::Set(const Spectrogram& spectrogram, const ColorMap& color_map) {
  tiles_.clear();
  tile_first_frames_.clear();
  const int frames = spectrogram.time_count_;
  const int bins = spectrogram.frequency_count_;
  if (frames >= 1 && bins >= 1) {
    const int frames_per_tile = static_cast<int>(32766.0 / max_pixels_per_unit_);
    std::vector<std::uint32_t> pixels;
    pixels.reserve(static_cast<size_t>(bins) * std::min(frames, frames_per_tile));
    int tile_frames = 0;
    for (int t = 0; t < frames; ++t) {
      for (int b = 0; b < bins; ++b)
        pixels.push_back(color_map.Color(spectrogram, spectrogram.amplitudes_[b][t]));
      // A tile is finished when it is full or the frames run out: 8000 frames give tiles of 3640,
      // 3640 and 720.
      if (++tile_frames < frames_per_tile && t != frames - 1)
        continue;
      // One row per frame, bin 0 at the left; a quarter turn anticlockwise puts time along x and
      // bin 0 at the bottom. The wrapping image is no copy; the turned one is the only one.
      const QImage rows(reinterpret_cast<const uchar*>(pixels.data()), bins, tile_frames,
                        bins * static_cast<int>(sizeof(std::uint32_t)), QImage::Format_RGB32);
      const QImage turned = rows.transformed(QTransform().rotate(270), Qt::FastTransformation);
      tiles_.push_back(QPixmap::fromImage(turned, Qt::AutoColor));
      // For the second full tile t is 7279, and 7279 + 1 - 3640 gives first frame 3640.
      tile_first_frames_.push_back(t + 1 - tile_frames);
      // The buffer may be reused only now that the turned copy exists. Clearing keeps its
      // capacity, so the one reserve above serves every tile.
      pixels.clear();
      tile_frames = 0;
    }
  }
  // Switched only after the loop, so an exception there leaves the old pointer in place. A
  // spectrogram without frames or bins is accepted too; its zero scale then keeps DrawScene from
  // drawing.
  spectrogram_ = &spectrogram;
  spectrogram_shown_ = true;
}

void PlotsManager::UpdateGraphic(display::SceneItems layer, QGraphicsItem* item) {
  item->setOpacity(opacities_[layer]);
  item->setVisible(visible_[layer]);
  item->setZValue(z_values_[layer]);
}

void PlotsManager::SetVisible(display::SceneItems layer, bool v) {
  // Stored before any item is touched, so the choice also holds for items drawn later.
  visible_[layer] = v;
  switch (layer) {
    case display::kSpectrogram:
      // The background has no switch of its own for items on screen; it follows the spectrogram.
      visible_[display::kBackground] = v;
      for (QGraphicsItem* item : tile_items_)
        item->setVisible(v);
      for (QGraphicsItem* item : background_items_)
        item->setVisible(v);
      break;
    case display::kNoteLines:
      for (QGraphicsItem* item : key_line_items_)
        item->setVisible(v);
      break;
    case display::kHarmonicLines:
      for (QGraphicsItem* item : harmonic_line_items_)
        item->setVisible(v);
      break;
    case display::kCandidateNotes:
      if (job_ && job_->notes_drawn_) {
        for (InteractiveNote& candidate : job_->candidates_) {
          if (candidate.item_ != nullptr)
            candidate.item_->setVisible(v);
        }
        // The loop treats all candidates alike, whatever their score, so the current share has to
        // be applied again.
        SetCandidateThreshold(candidate_fraction_);
      }
      break;
    case display::kNotes:
      if (JobNotesDrawn()) {
        for (auto& entry : job_->notes_) {
          if (entry.second.item_ != nullptr)
            entry.second.item_->setVisible(v);
        }
      }
      break;
    case display::kPlaybackLine:
      if (!playback_line_items_.empty())
        playback_line_items_.front()->setVisible(v);
      break;
    case display::kSelection:
      if (!selection_items_.empty()) {
        auto* rect = static_cast<QGraphicsRectItem*>(selection_items_.front());
        // Recomputed from the selection times, so a caller can change selection_start_ and
        // selection_stop_ and then call this without a redraw.
        const double left = SceneX(selection_start_);
        rect->setRect(left, 0, SceneX(selection_stop_) - left, height_);
        rect->setVisible(v);
      }
      break;
    case display::kBeats:
      // The beats are what measure mode edits.
      if (mode_ == display::kMeasureMode && !v) {
        // The entry was already overwritten at the top, so it is put back; the markers themselves
        // were not touched.
        visible_[display::kBeats] = true;
        return;
      }
      for (QGraphicsItem* item : beat_items_)
        item->setVisible(v);
      break;
    default:
      break;
  }
  scene_.update();
}

// Only the spectrogram tiles change at once. For other layers the value shows when their items are
// next redrawn or passed to UpdateGraphic.
void PlotsManager::SetOpacity(display::SceneItems layer, double opacity) {
  opacities_[layer] = opacity;
  if (layer == display::kSpectrogram) {
    for (QGraphicsItem* item : tile_items_)
      item->setOpacity(opacity);
  }
}

// Brings either the beats or the notes to the front: measure mode fades notes and candidates to
// half and puts beats on top, the other modes do the reverse. This overwrites opacities set
// earlier for these three layers. Outside measure mode the visibility of the beats stays as it
// was.
void PlotsManager::SetMode(display::DisplayModes mode) {
  mode_ = mode;
  if (mode == display::kMeasureMode) {
    opacities_[display::kNotes] = 0.5;
    opacities_[display::kCandidateNotes] = 0.5;
    opacities_[display::kBeats] = 1.0;
    visible_[display::kBeats] = true;
    z_values_[display::kBeats] = 10;
    visible_[display::kBeatHighlight] = true;
  } else {
    opacities_[display::kNotes] = 1.0;
    opacities_[display::kCandidateNotes] = 1.0;
    opacities_[display::kBeats] = 0.5;
    z_values_[display::kBeats] = 3;  // below the candidates
    visible_[display::kBeatHighlight] = false;
  }
  if (job_) {
    if (job_->notes_loaded_ && job_->notes_drawn_) {
      for (auto& entry : job_->notes_) {
        if (entry.second.item_ != nullptr)
          UpdateGraphic(display::kNotes, entry.second.item_);
      }
      for (InteractiveNote& candidate : job_->candidates_) {
        if (candidate.item_ != nullptr)
          UpdateGraphic(display::kCandidateNotes, candidate.item_);
      }
    }
    if (job_->spectrogram_loaded_) {
      for (QGraphicsItem* item : beat_items_)
        UpdateGraphic(display::kBeats, item);
      // Opacity and z value of the highlight do not depend on the mode, so its visibility is
      // enough.
      for (QGraphicsItem* item : beat_highlight_items_)
        item->setVisible(visible_[display::kBeatHighlight]);
    }
  }
  scene_.update();
}

bool PlotsManager::Drawable() const {
  return spectrogram_shown_ && pixels_per_bin_ > 0.0 && pixels_per_frame_ > 0.0;
}

bool PlotsManager::JobNotesDrawn() const {
  return job_ && !job_->cancelled_ && job_->notes_drawn_;
}

// The list must be emptied along with the items, or the next redraw would delete them a second
// time.
void PlotsManager::DeleteItems(std::vector<QGraphicsItem*>* items) {
  for (QGraphicsItem* item : *items)
    delete item;  // leaves the scene too
  items->clear();
}

void PlotsManager::DrawScene(int height, int width, bool time_vertical,
                             const std::pair<double, double>& range) {
  height_ = height;
  width_ = width;
  time_vertical_ = time_vertical;
  const Spectrogram& s = *spectrogram_;
  // An empty axis, or a view not laid out yet, gives no scale: nothing is drawn then.
  pixels_per_bin_ = s.frequency_count_ > 0 ? static_cast<double>(height) / s.frequency_count_ : 0;
  pixels_per_frame_ = s.time_count_ > 0 ? static_cast<double>(width) / s.time_count_ : 0;
  // Needed by SceneY, so it is set before any layer is drawn.
  key_offset_ = s.frequency_count_ * s.lowest_key_fraction_;
  if (Drawable()) {
    // SceneX works only once both scales are set above. At 50 pixels a second and start time 0, a
    // range of 0 to 10 seconds gives -100 and 600. The 1e9 bounds limit how far the margins can
    // reach before the conversion to int.
    scene_left_ = static_cast<int>(std::fmax(SceneX(range.first) - 100, -1e9));
    scene_right_ = static_cast<int>(std::fmin(SceneX(range.second) + 100, 1e9));
  } else {
    scene_left_ = -100;
    scene_right_ = 100;
  }
  scene_.setSceneRect(scene_left_, 0, scene_right_ - scene_left_, height);
  if (!Drawable())
    return;
  DrawSpectrograms();
  DrawNoteLines();
  DrawPlaybackLine();
  DrawHarmonicLines();
  DrawSelection();
  PositionAndRotateNotes();
  DrawBeats();
  DrawBeatHighlight();
}

double PlotsManager::SceneX(double t) const {
  if (!Drawable())
    return 0.0;
  return (t - spectrogram_->start_time_) * pixels_per_frame_ / spectrogram_->time_step_;
}

// Goes from key to bin to pixels, then flips the axis because y grows downwards. With height 600,
// 2 pixels per bin, 3 bins per semitone and an offset of 10, key 20 is bin 70 and y = 460.
double PlotsManager::SceneY(double k) const {
  if (!Drawable())
    return 0.0;
  return height_ - (k * spectrogram_->bins_per_semitone_ + key_offset_) * pixels_per_bin_;
}

int PlotsManager::TimeIndex(double x) const {
  if (!Drawable())
    return 0;
  // Adding a half rounds to the nearest frame: at 3 pixels per frame, x = 11 gives 4.17 and so
  // frame 4.
  return ClampedIndex(x / pixels_per_frame_ + 0.5, 0, spectrogram_->time_count_ - 1);
}

int PlotsManager::FrequencyIndex(double y) const {
  if (!Drawable())
    return 0;
  // No half is added here, because a bin fills a band rather than sitting on a line. With height
  // 600 and 2 pixels per bin, y = 597 gives 1.5 and so bin 1.
  return ClampedIndex((height_ - y) / pixels_per_bin_, 0, spectrogram_->frequency_count_ - 1);
}

double PlotsManager::TimeValue(double x) const {
  if (!Drawable())
    return 0.0;
  return x / pixels_per_frame_ * spectrogram_->time_step_ + spectrogram_->start_time_;
}

double PlotsManager::FrequencyValue(double y) const {
  if (!Drawable())
    return 0.0;
  return spectrogram_->frequencies_.at(FrequencyIndex(y));
}

double PlotsManager::Amplitude(double x, double y) const {
  if (!Drawable())
    return 0.0;
  return spectrogram_->amplitudes_.at(FrequencyIndex(y)).at(TimeIndex(x));
}

int PlotsManager::KeyIndex(double y) const {
  // Before any layout, or on the empty spectrogram, there is no scale to divide by.
  if (!(pixels_per_bin_ > 0.0) || !(spectrogram_->bins_per_semitone_ > 0.0))
    return 0;
  // Undoes SceneY, then rounds to the nearest key. It does not go through Drawable, so it needs
  // neither a time scale nor a shown spectrogram.
  const double bins = (height_ - y) / pixels_per_bin_ - key_offset_;
  return ClampedIndex(bins / spectrogram_->bins_per_semitone_ + 0.5, 0, Keyboard::kKeyCount - 1);
}

void PlotsManager::DrawSpectrograms() {
  DeleteItems(&background_items_);
  const QColor grey(100, 100, 100, 255);
  auto* data = scene_.addRect(0, 0, width_, height_, QPen(grey), QBrush(grey));
  data->setOpacity(opacities_[display::kBackground]);
  data->setZValue(z_values_[display::kBackground]);
  background_items_.push_back(data);
  const QColor dark(50, 50, 50, 255);
  // The two bands fill the scene on either side of the data. With scene_left_ -100, width_ 500 and
  // scene_right_ 600 they cover -100 to 0 and 500 to 600.
  for (const QRectF& margin : {QRectF(scene_left_, 0, -scene_left_, height_),
                               QRectF(width_, 0, scene_right_ - width_, height_)}) {
    auto* item = scene_.addRect(margin, QPen(dark), QBrush(dark));
    item->setZValue(z_values_[display::kBackground]);
    background_items_.push_back(item);
  }

  // The tiles keep their own size: each item scales its tile, so a zoom never copies pixels.
  DeleteItems(&tile_items_);
  // A tile has one pixel per frame and per bin, so the pixel scales are the item's scale as well.
  const QTransform scale = QTransform::fromScale(pixels_per_frame_, pixels_per_bin_);
  for (size_t i = 0; i < tiles_.size(); ++i) {
    auto* item = scene_.addPixmap(tiles_[i]);
    item->setTransformationMode(Qt::FastTransformation);
    item->setTransform(scale);
    // The item's transform does not scale its position, so the frame number is multiplied here:
    // frame 3640 at 2 pixels per frame starts at 7280.
    item->setPos(tile_first_frames_[i] * pixels_per_frame_, 0);
    UpdateGraphic(display::kSpectrogram, item);
    tile_items_.push_back(item);
  }
}

void PlotsManager::DrawNoteLines() {
  DeleteItems(&key_line_items_);
  QPen dashed(QColor(119, 213, 215, 224), 1);
  dashed.setDashPattern({6, 4});
  const QPen solid(QColor(255, 255, 255, 229), 1);
  for (int k = 0; k < Keyboard::kKeyCount; ++k) {
    const double y = SceneY(k - 0.5);  // the border below key k
    // The solid line lies below each C and so marks the octaves.
    auto* line = scene_.addLine(0, y, width_, y, k % 12 == 3 ? solid : dashed);
    UpdateGraphic(display::kNoteLines, line);
    key_line_items_.push_back(line);
  }
}

void PlotsManager::Clear() {
  // Has to run while job_ is still set, because the note items are reached through the job's notes
  // and candidates.
  UnDrawNotes();
  for (auto* items :
       {&background_items_, &tile_items_, &key_line_items_, &harmonic_line_items_,
        &playback_line_items_, &selection_items_, &beat_items_, &beat_highlight_items_})
    DeleteItems(items);
  delete playback_animation_.data();
  spectrogram_shown_ = false;
  // The closed spectrogram belongs to the caller and may go away, so the pointer must not stay on
  // it.
  spectrogram_ = empty_spectrogram_;
  height_ = 0;
  width_ = 0;
  selection_start_ = -1.0;
  selection_stop_ = -1.0;
  SetVisible(display::kSelection, false);
  // Released only after the items are deleted, since the beat markers were built with pointers
  // into the job.
  job_.reset();
  candidate_order_.clear();
}

}  // namespace internal
