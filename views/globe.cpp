/*
 * Holds the globe view's state and turns calls and input into changes of it. The sink setters
 * store marks, path points, clone points and tracks, and orbit elements into the GlobeState
 * members, then call Redraw. LoadTexture fills m_texture from an image in the executable's folder.
 * Project, Unproject and ClipToLimb share one disc: its centre is the window middle moved by the
 * pan, its radius is the shorter side times m_dDiscScale, and m_dRoll turns it. Mouse handlers and
 * buttons change only the view direction, zoom, pan, roll, inset offset and path-window hours,
 * then redraw. The constructor registers the object as the open globe window, and the destructor
 * unregisters it only while it is still the one registered.
 */
#include "views/globe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "app/registry/window_registry.h"
#include "astro/angle_units.h"
#include "astro/constants.h"
#include "astro/time_scales.h"
#include "platform/app_services.h"
#include "platform/text_util.h"

namespace {

// Zoom factor for one wheel notch: zooming in multiplies m_dDiscScale by it and zooming out
// divides by it, so 0.45 becomes about 0.5175 after one notch in.
constexpr double kWheelStep = 1.15;

// Row returned for indices outside 0..9; it carries the Earth's radius and rotation rate, so path
// windows derived from it stay finite.
const GlobeBody kUnknownBody = {"Unknown", "?", "", "?", kEarthEquatorialRadiusKm, 360.9854903887613};

bool FileExists(const std::string& path)
{
  // Only tests that the file opens for binary reading; a file that exists but cannot be opened
  // counts as missing.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f)
    return false;
  std::fclose(f);
  return true;
}

double ClampLat(double lat)
{
  // Keeps the view latitude within ±89 degrees, off the poles.
  return std::clamp(lat, -89.0, 89.0);
}

} // namespace

// Indexed by body number, which SetBody, GlobeBodyOf and LoadTexture share; other code tests index
// 2 for the Earth and 9 for the Moon, so the order matters.
const GlobeBody g_aGlobeBodies[10] = {
    {"Mercury", "水星", "mercury", "水星儀", 2439.7, 6.1385108},
    {"Venus", "金星", "venus", "金星儀", 6051.8, -1.4813688},
    {"Earth", "地球", "earth", "地球儀", kEarthEquatorialRadiusKm, 360.9854903887613},
    {"Mars", "火星", "mars", "火星儀", 3396.2, 350.891982443297},
    {"Jupiter", "木星", "jupiter", "木星儀", 71492, 870.536},
    {"Saturn", "土星", "saturn", "土星儀", 60268, 810.7939024},
    {"Uranus", "天王星", "uranus", "天王星儀", 25559, -501.1600928},
    {"Neptune", "海王星", "neptune", "海王星儀", 24764, 541.1397757},
    {"Pluto", "冥王星", "pluto", "冥王星儀", 1188.3, 56.3625225},
    {"Moon", "月", "moon", "月球儀", 1737.4, 13.17635815},
};

const GlobeBody& GlobeBodyOf(int index)
{
  // Any index outside 0..9, such as -1, gets kUnknownBody and does not read outside the table.
  return index >= 0 && index <= 9 ? g_aGlobeBodies[index] : kUnknownBody;
}

double WrapLongitude(double lonDeg)
{
  // The inner fmod is negative for inputs below -180, so 360 is added and fmod taken again before
  // shifting back: -190 gives -10, then 350, then 170; exactly 180 maps to -180.
  return std::fmod(std::fmod(lonDeg + 180.0, 360.0) + 360.0, 360.0) - 180.0;
}

double DefaultPathHours(int index)
{
  const GlobeBody& body = GlobeBodyOf(index);
  const double R = body.radiusKm > 0 ? body.radiusKm : kEarthEquatorialRadiusKm;
  const double w = std::fabs(body.rotationDegPerDay);
  // At least a day, growing with the body's size relative to the Earth: Jupiter gives
  // 24·71492/6378.137 ≈ 269 h.
  const double base = std::max(24.0, 24.0 * R / kEarthEquatorialRadiusKm);
  // A body with no rotation rate keeps base.
  if (w <= 0)
    return base;
  const double q = 2160.0 / w;  // hours the body takes to turn by 90 degrees
  // g is the power of ten one below q's leading digit, so the rounding keeps two significant
  // figures: the Earth's q ≈ 5.98 gives g = 0.1 and 6.0 h; Venus's q ≈ 1458 gives g = 100 and 1500
  // h, which base (24 h) then caps.
  const double g = std::pow(10.0, std::floor(std::log10(q)) - 1);
  // Jupiter: q ≈ 2.48 rounds to 2.5 h, below its base of about 269 h.
  return std::min(base, std::floor(q / g + 0.5) * g);
}

double MaxPathHours(int index)
{
  const double R = GlobeBodyOf(index).radiusKm;
  // The Earth gives 96 h and Jupiter about 4·269 ≈ 1076 h. OnRangeUp stops at this value, and
  // DrawApproachPath labels the window as the whole path once it is reached.
  return std::max(96.0, 4 * std::max(24.0, 24.0 * R / kEarthEquatorialRadiusKm));
}

void FormatUtcMinute(double jdTT, std::string& out)
{
  double year = 0, month = 0, day = 0;
  // Shifts the TT date by DeltaT before splitting it into the calendar, so day comes back with a
  // fraction of a day.
  JdToCalendar(DeltaT(kDeltaTTtToUt, jdTT), year, month, day);
  const double whole = std::floor(day), fraction = day - whole;
  day = whole;
  // hour is the whole hours of that fraction and minute is the remainder in minutes, still
  // fractional: fraction 0.75 gives hour 18 and minute 0.
  double hour = std::floor(fraction * 24);
  double minute = (fraction - hour / 24) * 1440;
  CarryDateTime(year, month, day, hour, minute);
  char buf[64];
  // The fields are printed truncated to integers, so a minute of 59.9 prints as 59 unless
  // CarryDateTime has changed it.
  std::snprintf(buf, sizeof buf, "%d/%02d/%02d %02d:%02d UTC", int(year), int(month), int(day), int(hour),
                int(minute));
  out = buf;
}

CGlobeDlg::CGlobeDlg()
{
  // The window starts from the default body's value instead of the member's 6.0 initialiser; for
  // the Earth the two agree.
  m_dPathHours = DefaultPathHours(m_nBody);
  // Registers this view as the open globe window; the destructor clears the registration.
  OpenWindows().m_pGlobeDlg = this;
}

CGlobeDlg::~CGlobeDlg()
{
  // Clears the registration only if no other globe has replaced this one since.
  if (OpenWindows().m_pGlobeDlg == this)
    OpenWindows().m_pGlobeDlg = nullptr;
}

// ---- setters ----

void CGlobeDlg::SetBody(int index)
{
  // Out-of-range indices and the current body are ignored, so selecting the same body again keeps
  // the path window and does not reload the texture.
  if (index < 0 || index > 9 || index == m_nBody)
    return;
  m_nBody = index;
  m_dBodyRadiusKm = g_aGlobeBodies[index].radiusKm;
  // Switching bodies resets the path window to the new body's default and discards earlier range
  // changes.
  m_dPathHours = DefaultPathHours(index);
  // LoadTexture reads m_nBody, so the body has to be stored first.
  LoadTexture();
  // Without a window only the state changes.
  if (HasWindow()) {
    SetTitleText(g_aGlobeBodies[index].title);
    Redraw();
  }
}

void CGlobeDlg::AddTrackPoint(double latDeg, double lonDeg, double km, double jd)
{
  // The four parallel vectors grow together: 64 entries first, then doubling.
  if (m_nPathCount >= int(m_pPathJd.size())) {
    const size_t grown = m_pPathJd.empty() ? 64 : 2 * m_pPathJd.size();
    try {
      for (std::vector<double>* v : {&m_pPathLat, &m_pPathLon, &m_pPathKm, &m_pPathJd})
        v->resize(grown);
    } catch (const std::bad_alloc&) {
      return;  // the stored points stay as they were
    }
  }
  // Insertion step that keeps m_pPathJd ascending: later entries move one slot right and the new
  // point goes before them, while an equal JD goes after the existing ones. For example, JDs 1 and
  // 3 plus 2 give 1, 2, 3.
  int i = m_nPathCount;
  while (i > 0 && m_pPathJd[i - 1] > jd) {
    m_pPathLat[i] = m_pPathLat[i - 1];
    m_pPathLon[i] = m_pPathLon[i - 1];
    m_pPathKm[i] = m_pPathKm[i - 1];
    m_pPathJd[i] = m_pPathJd[i - 1];
    --i;
  }
  m_pPathLat[i] = latDeg;
  m_pPathLon[i] = lonDeg;
  m_pPathKm[i] = km;
  m_pPathJd[i] = jd;
  ++m_nPathCount;
  Redraw();
}

void CGlobeDlg::SetOrbitElements(const OrbitElements& orbit)
{
  m_dOrbitT = orbit.T, m_dOrbitQ = orbit.q, m_dOrbitE = orbit.e;
  m_dOrbitPeri = orbit.peri, m_dOrbitNode = orbit.node, m_dOrbitIncl = orbit.incl;
  // An orbit counts only with a positive perihelion distance q; GetInsetRect, DrawOrbitInset and
  // GetMotionSubPoint test this flag.
  m_bOrbit = orbit.q > 0;
  Redraw();
}

void CGlobeDlg::ClearCloneTracks()
{
  // Also drops the closest-approach clone points but keeps the clone impacts; the vectors keep
  // their size, and the counts alone decide what is drawn.
  m_nCloneNearCount = 0;
  m_nCloneTrackCount = 0;
  Redraw();
}

void CGlobeDlg::SetCaption(const std::string& text)
{
  m_strCaption = std::string(TrimSpace(text));
  Redraw();
}

void CGlobeDlg::SetSubCaption(const std::string& text)
{
  m_strInfo = text;
  Redraw();
}

void CGlobeDlg::ResetContents()
{
  // Empties every content item but keeps the body, texture, view, path-window hours and inset
  // offset.
  m_bMarker = 0;
  m_nPathCount = 0;
  m_nCloneHitCount = m_nCloneNearCount = m_nCloneTrackCount = 0;
  m_bSubSolar = m_bApex = m_bSubEarth = 0;
  m_strCaption.clear();
  m_strInfo.clear();
  m_dOrbitT = m_dOrbitQ = m_dOrbitE = m_dOrbitPeri = m_dOrbitNode = m_dOrbitIncl = 0;
  m_bOrbit = 0;
  Redraw();
}

void CGlobeDlg::ClearPath()
{
  m_nPathCount = 0;
  Redraw();
}

void CGlobeDlg::SetMarker(GlobeMark mark, double latDeg, double lonDeg, uint32_t colour, const std::string& text)
{
  // The colour is kept as 0x00BBGGRR; DrawMarker swaps its bytes when it draws.
  m_dMarkerLat = latDeg, m_dMarkerLon = lonDeg, m_crMarker = colour, m_strMarker = text;
  // The mark is stored as an int flag, and drawing and ImpactTarget treat any nonzero value as
  // shown.
  m_bMarker = static_cast<int>(mark);
  Redraw();
}

void CGlobeDlg::SetSubSolar(GlobeMark mark, double latDeg, double lonDeg)
{
  m_dSubSolarLat = latDeg, m_dSubSolarLon = lonDeg;
  m_bSubSolar = static_cast<int>(mark);
  Redraw();
}

void CGlobeDlg::SetApex(GlobeMark mark, double latDeg, double lonDeg)
{
  m_dApexLat = latDeg, m_dApexLon = lonDeg;
  m_bApex = static_cast<int>(mark);
  Redraw();
}

void CGlobeDlg::SetSubEarth(GlobeMark mark, double latDeg, double lonDeg)
{
  m_dSubEarthLat = latDeg, m_dSubEarthLon = lonDeg;
  m_bSubEarth = static_cast<int>(mark);
  Redraw();
}

namespace {

// Appends one entry to parallel arrays of one group, growing them together
// from `first` entries by doubling; false (nothing changed) when they cannot grow.
template <typename... V>
bool GrowFor(int count, size_t first, V&... arrays)
{
  // The shortest vector decides, so the group grows if any member is too short; a count below that
  // size means there is room already.
  const size_t have = std::min({arrays.size()...});
  if (size_t(count) < have)
    return true;
  try {
    // first entries when the group is empty, otherwise double the size: 256, 512, 1024 for clone
    // points.
    const size_t grown = have == 0 ? first : 2 * have;
    (arrays.resize(grown), ...);
  } catch (const std::bad_alloc&) {
    // Callers return at once on false, so their counts stay unchanged.
    return false;
  }
  return true;
}

} // namespace

void CGlobeDlg::AddCloneImpact(double latDeg, double lonDeg)
{
  if (!GrowFor(m_nCloneHitCount, 256, m_pCloneHitLat, m_pCloneHitLon))
    return;
  m_pCloneHitLat[m_nCloneHitCount] = latDeg;
  m_pCloneHitLon[m_nCloneHitCount] = lonDeg;
  ++m_nCloneHitCount;
  Redraw();
}

void CGlobeDlg::ClearCloneImpacts()
{
  m_nCloneHitCount = 0;
  Redraw();
}

void CGlobeDlg::AddCloneClosest(double latDeg, double lonDeg, double km)
{
  if (!GrowFor(m_nCloneNearCount, 256, m_pCloneNearLat, m_pCloneNearLon, m_pCloneNearKm))
    return;
  m_pCloneNearLat[m_nCloneNearCount] = latDeg;
  m_pCloneNearLon[m_nCloneNearCount] = lonDeg;
  m_pCloneNearKm[m_nCloneNearCount] = km;
  ++m_nCloneNearCount;
  Redraw();
}

void CGlobeDlg::AddCloneTrack(const GlobeCloneTrack& track)
{
  if (!GrowFor(m_nCloneTrackCount, 64, m_pCloneTracks))
    return;
  GlobeCloneTrack& t = m_pCloneTracks[m_nCloneTrackCount];
  t = track;
  // The point count is clamped to 0..kMaxPoints, so drawing loops stay within the track's fixed
  // arrays.
  t.m_nPoints = std::clamp(t.m_nPoints, 0, GlobeCloneTrack::kMaxPoints);
  ++m_nCloneTrackCount;
  Redraw();
}

// ---- texture ----

void CGlobeDlg::LoadTexture()
{
  const std::string& dir = TheApp().m_szExeDir;
  std::string path;
  bool bHeightMap = false;
  // The Earth prefers earth_texture.jpg and falls back to heightmap.jpg, flagged so AdoptTexture
  // tests whether that file is in colour; other bodies use "<stem>_texture.jpg".
  if (m_nBody == 2) {
    path = dir + "earth_texture.jpg";
    if (!FileExists(path)) {
      path = dir + "heightmap.jpg";
      bHeightMap = true;
    }
  } else {
    path = dir + GlobeBodyOf(m_nBody).stem + "_texture.jpg";
  }
  // The previous texture is dropped first, so any failure below leaves the globe untextured
  // instead of showing the previous body's image.
  m_bTexture = 0;
  m_texture = GlobeTexture();
  int w = 0, h = 0;
  // The header's size decides before anything is decoded: a huge file draws plain.
  if (!FileExists(path) || !ReadImageFileSize(path, w, h) || !TextureSizeAcceptable(w, h))
    return;
  std::vector<unsigned char> rgb;
  try {
    // Rejects decodes with non-positive sizes or fewer than w·h·3 bytes before AdoptTexture reads
    // w·h RGB triples.
    if (!DecodeImage(path, rgb, w, h) || w <= 0 || h <= 0 || rgb.size() < size_t(w) * h * 3)
      return;
    AdoptTexture(rgb.data(), w, h, bHeightMap);
  } catch (const std::bad_alloc&) {
    m_texture = GlobeTexture();
    m_bTexture = 0;
  }
}

void CGlobeDlg::AdoptTexture(const unsigned char* rgb, int width, int height, bool bHeightMapFile)
{
  BuildTexture(rgb, width, height, m_texture);
  // Ordinary texture files count as colour; a height map counts as colour only when IsColourImage
  // says so.
  m_texture.m_bTexColour = bHeightMapFile ? IsColourImage(rgb, width, height) : 1;
  // The texture flag follows whether BuildTexture produced anything.
  m_bTexture = !m_texture.Empty();
}

// ---- projection ----

int CGlobeDlg::Project(double latDeg, double lonDeg, double radiusFactor, int width, int height, float& x,
                       float& y) const
{
  // The disc centre and the pixel radius s computed here are repeated in Unproject, ClipToLimb and
  // the drawing code, and all of them must agree.
  const double cx = width / 2.0 + m_dPanX, cy = height / 2.0 + m_dPanY;
  const double s = std::min(width, height) * m_dDiscScale;
  const double phi = latDeg * kRadPerDeg, phi0 = m_dViewLat * kRadPerDeg, dl = (lonDeg - m_dViewLon) * kRadPerDeg;
  // Orthographic view centred on (m_dViewLat, m_dViewLon): the cosine of the arc to the view
  // centre is at least 0 on the near hemisphere.
  int visible = std::cos(phi0) * std::cos(phi) * std::cos(dl) + std::sin(phi0) * std::sin(phi) >= 0;
  // xp points east and yp points north in disc radii; radiusFactor lifts points above the surface,
  // so they can project outside the disc.
  double yp = (std::cos(phi0) * std::sin(phi) - std::sin(phi0) * std::cos(phi) * std::cos(dl)) * radiusFactor;
  double xp = std::cos(phi) * std::sin(dl) * radiusFactor;
  // A far-side point is still drawn when its height carries it outside the rim: latitude 0 at 100°
  // from a centre on the equator, at 1.6 radii, gives xp ≈ 1.58 > 1 and counts as visible.
  if (!visible)
    visible = std::sqrt(xp * xp + yp * yp) > 1;
  // Roll turns the picture counterclockwise by m_dRoll degrees (y up), before the flip to screen
  // coordinates.
  if (m_dRoll != 0) {
    const double r = m_dRoll * kRadPerDeg;
    const double xr = xp * std::cos(r) - yp * std::sin(r), yr = xp * std::sin(r) + yp * std::cos(r);
    xp = xr, yp = yr;
  }
  x = float(xp * s + cx);
  // Screen y grows downward, hence cy - yp·s.
  y = float(cy - yp * s);
  return visible;
}

bool CGlobeDlg::Unproject(double px, double py, int width, int height, double& latDeg, double& lonDeg) const
{
  const double cx = width / 2.0 + m_dPanX, cy = height / 2.0 + m_dPanY;
  const double s = std::min(width, height) * m_dDiscScale;
  // A zero-size client area gives no disc.
  if (s <= 0)
    return false;
  const double u = (px - cx) / s, v = (cy - py) / s, r = m_dRoll * kRadPerDeg;
  // Rotates by -m_dRoll, which undoes Project's roll.
  const double X = u * std::cos(r) + v * std::sin(r), Y = v * std::cos(r) - u * std::sin(r);
  const double rho = std::sqrt(X * X + Y * Y);
  if (rho > 1)
    return false;
  // The formulas below divide by rho, so the disc centre returns the view centre directly.
  if (rho < 0.000000001) {
    latDeg = m_dViewLat, lonDeg = m_dViewLon;
    return true;
  }
  // c is the arc from the view centre to the surface point; these are the inverse orthographic
  // formulas for latitude and longitude.
  const double c = std::asin(std::min(1.0, rho)), phi0 = m_dViewLat * kRadPerDeg;
  latDeg = std::asin(std::clamp(std::cos(c) * std::sin(phi0) + Y * std::sin(c) * std::cos(phi0) / rho, -1.0, 1.0)) /
           kRadPerDeg;
  lonDeg = m_dViewLon + std::atan2(X * std::sin(c), rho * std::cos(phi0) * std::cos(c) -
                                                        Y * std::sin(phi0) * std::sin(c)) / kRadPerDeg;
  return true;
}

GlobePoint CGlobeDlg::ClipToLimb(GlobePoint p, GlobePoint q, int width, int height) const
{
  const double cx = width / 2.0 + m_dPanX, cy = height / 2.0 + m_dPanY;
  const double s = std::min(width, height) * m_dDiscScale;
  const double dx = double(q.x) - p.x, dy = double(q.y) - p.y;
  // Solves |p + t(q - p) - centre| = s. A zero-length segment or a line that misses the circle
  // returns q.
  const double a = dx * dx + dy * dy;
  if (a <= 0.000000001)
    return q;
  const double px = p.x - cx, py = p.y - cy;
  const double b = 2 * (px * dx + py * dy), c = px * px + py * py - s * s;
  const double disc = b * b - 4 * a * c;
  if (disc < 0)
    return q;
  // The smaller root is where the line first reaches the circle going from p, and it is clamped to
  // 0..1. Centre (0,0), s = 10, p = (0,20), q = (0,0) gives t = 0.5 and the point (0,10).
  const double t = std::clamp((-b - std::sqrt(disc)) / (2 * a), 0.0, 1.0);
  return {float(p.x + t * dx), float(p.y + t * dy)};
}

int CGlobeDlg::GetPictureHeight() const
{
  int w = 0, h = 0;
  ClientSize(w, h);
  // At least 40 pixels, and no taller than the client area or the top of the buttons; without
  // buttons ButtonsTop is very large, so the client height decides.
  return std::max(40, std::min(h, ButtonsTop()));
}

int CGlobeDlg::GetPictureBottom(int targetHeight) const
{
  int w = 0, h = 0;
  ClientSize(w, h);
  // Without a window the picture has no buttons below it.
  int limit = h > 0 ? GetPictureHeight() : std::max(40, targetHeight);
  // Scales the limit to a target height other than the client's: client 600, picture 500 and
  // target 300 give 250, then 244 after the margin.
  if (h > 0 && h != targetHeight)
    limit = targetHeight * limit / h;
  return std::max(40, limit - 6);
}

int CGlobeDlg::GetInsetRect(int width, int height, SceneRect& r)
{
  if (!m_bOrbit || m_dOrbitQ <= 0)
    return 0;
  // The side is a third of the shorter picture side, capped at 170; below 90 there is no inset, so
  // a client area under 270 pixels in either direction shows none.
  const int c = std::min(170, std::min(width, height) / 3);
  if (c < 90)
    return 0;
  // The default place is the top-right corner, 8 pixels in from the edges; the stored offsets are
  // relative to it.
  const double x0 = width - c - 8;
  // Keeps the square inside the width and above the picture bottom.
  const double x = std::clamp(x0 + m_dInsetDx, 0.0, std::max(0.0, double(width - c)));
  const double y = std::clamp(8 + m_dInsetDy, 0.0, std::max(0.0, double(GetPictureBottom(height) - c)));
  // Stores back the clamped offset, so a drag that pushes past an edge starts back from the edge.
  m_dInsetDx = x - x0;
  m_dInsetDy = y - 8;
  r = {float(x), float(y), float(c), float(c)};
  return 1;
}

// ---- mouse ----

bool CGlobeDlg::OverInset(int x, int y)
{
  int w = 0, h = 0;
  ClientSize(w, h);
  SceneRect r;
  return GetInsetRect(w, h, r) && r.Contains(float(x), float(y));
}

void CGlobeDlg::OnLButtonDown(int x, int y)
{
  // A press on the inset starts an inset drag and clears the moved flag that the double-click
  // handler reads; a press elsewhere starts a rotation.
  if (OverInset(x, y)) {
    m_bDragInset = 1;
    m_bInsetMoved = 0;
  } else {
    m_bDragRotate = 1;
  }
  m_ptLast[0] = x, m_ptLast[1] = y;
}

void CGlobeDlg::OnRButtonDown(int x, int y)
{
  m_bDragPan = 1;
  m_ptLast[0] = x, m_ptLast[1] = y;
}

void CGlobeDlg::OnMouseMove(int x, int y)
{
  if (!m_bDragInset && !m_bDragPan && !m_bDragRotate)
    return;
  // Deltas are measured from the previous move, and the last position is updated on each move.
  const int dx = x - m_ptLast[0], dy = y - m_ptLast[1];
  m_ptLast[0] = x, m_ptLast[1] = y;
  // Inset drag takes priority over pan, and pan over rotation, when more than one flag is set.
  if (m_bDragInset) {
    if (dx || dy)
      m_bInsetMoved = 1;
    m_dInsetDx += dx;
    m_dInsetDy += dy;
    int w = 0, h = 0;
    ClientSize(w, h);
    SceneRect r;
    // Called only to clamp and store back the new offset.
    GetInsetRect(w, h, r);
  } else if (m_bDragPan) {
    m_dPanX += dx;
    m_dPanY += dy;
  } else {
    // Degrees per pixel fall as zoom rises: at scale 0.45 one pixel turns the view 0.25°, at 4.5
    // it turns it 0.025°.
    const double k = 0.25 / m_dDiscScale * 0.45;
    m_dViewLat = ClampLat(m_dViewLat + dy * k);
    // Dragging right lowers the view longitude; the longitude is wrapped and the latitude clamped.
    m_dViewLon = WrapLongitude(m_dViewLon - dx * k);
  }
  Redraw();
}

void CGlobeDlg::OnButtonUp()
{
  // Any button release ends all drags.
  m_bDragRotate = m_bDragPan = m_bDragInset = 0;
}

void CGlobeDlg::OnMouseWheel(int notch, int x, int y)
{
  int w = 0, h = 0;
  ClientSize(w, h);
  double lat1 = 0, lon1 = 0;
  // Records the surface point under the cursor before the zoom.
  const bool bOn = Unproject(x, y, w, h, lat1, lon1);
  // Same 0.01..25 range as the zoom buttons.
  m_dDiscScale = std::clamp(notch >= 1 ? m_dDiscScale * kWheelStep : m_dDiscScale / kWheelStep, 0.01, 25.0);
  double lat2 = 0, lon2 = 0;
  // Shifts the view by the change of that point, so it stays close to the cursor; if the cursor
  // was off the disc before or after, only the scale changes.
  if (bOn && Unproject(x, y, w, h, lat2, lon2)) {
    m_dViewLat = ClampLat(m_dViewLat + lat1 - lat2);
    m_dViewLon = WrapLongitude(m_dViewLon + lon1 - lon2);
  }
  Redraw();
}

void CGlobeDlg::OnLButtonDblClk(int x, int y)
{
  if (OverInset(x, y)) {
    // On a dragged inset a double click restarts the drag; on an unmoved one it sends the inset
    // back to its default corner. Elsewhere it resets pan and roll but keeps the zoom and
    // direction.
    if (m_bInsetMoved) {
      OnLButtonDown(x, y);
    } else {
      m_dInsetDx = m_dInsetDy = 0;
    }
  } else {
    m_dPanX = m_dPanY = m_dRoll = 0;
  }
  Redraw();
}

// ---- buttons ----

bool CGlobeDlg::ImpactTarget(double& latDeg, double& lonDeg) const
{
  if (m_bMarker) {
    latDeg = m_dMarkerLat, lonDeg = m_dMarkerLon;
    return true;
  }
  if (m_nCloneHitCount <= 0)
    return false;
  // Averages unit vectors rather than angles, so hits on both sides of ±180° average correctly:
  // equator hits at 179° and -179° give 180°, not 0°.
  double v[3] = {0, 0, 0};
  for (int i = 0; i < m_nCloneHitCount; ++i) {
    const double phi = m_pCloneHitLat[i] * kRadPerDeg, lam = m_pCloneHitLon[i] * kRadPerDeg;
    v[0] += std::cos(phi) * std::cos(lam);
    v[1] += std::cos(phi) * std::sin(lam);
    v[2] += std::sin(phi);
  }
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // Hits that cancel out, such as two opposite points, give no direction.
  if (len <= 0.000000001)
    return false;
  latDeg = std::asin(v[2] / len) / kRadPerDeg;
  lonDeg = std::atan2(v[1], v[0]) / kRadPerDeg;
  return true;
}

void CGlobeDlg::OnImpactPoint()
{
  double lat = 0, lon = 0;
  if (!ImpactTarget(lat, lon))
    return;
  m_dViewLat = ClampLat(lat);
  m_dViewLon = lon;
  // Fixed close-up zoom with the target at the disc centre.
  m_dDiscScale = 4;
  m_dPanX = m_dPanY = m_dRoll = 0;
  Redraw();
}

void CGlobeDlg::LookUp(int side)
{
  double latT = 0, lonT = 0;
  if (!ImpactTarget(latT, lonT))
    return;
  const double phiT = latT * kRadPerDeg, lamT = lonT * kRadPerDeg;
  double beta = 0;
  // Bearing β from the target to the farthest path point, clockwise from north; with fewer than
  // two points β stays 0.
  if (m_nPathCount > 1) {
    int far = 0;
    for (int i = 1; i < m_nPathCount; ++i)
      if (m_pPathKm[i] > m_pPathKm[far])
        far = i;
    const double phiP = m_pPathLat[far] * kRadPerDeg, lamP = m_pPathLon[far] * kRadPerDeg;
    beta = std::atan2(std::sin(lamP - lamT) * std::cos(phiP),
                      std::cos(phiT) * std::sin(phiP) - std::sin(phiT) * std::cos(phiP) * std::cos(lamP - lamT));
  }
  // The new view centre lies 88° of arc from the target, 90° to one side of that bearing (side +1
  // or -1), so the target sits just inside the limb.
  const double bearing = beta + side * 90 * kRadPerDeg, arc = 88 * kRadPerDeg;
  // Destination point from the target along the chosen bearing and arc.
  const double phiC =
      std::asin(std::sin(phiT) * std::cos(arc) + std::cos(phiT) * std::sin(arc) * std::cos(bearing));
  const double lamC = lamT + std::atan2(std::sin(bearing) * std::sin(arc) * std::cos(phiT),
                                        std::cos(arc) - std::sin(phiC) * std::sin(phiT));
  m_dViewLat = ClampLat(phiC / kRadPerDeg);
  m_dViewLon = WrapLongitude(lamC / kRadPerDeg);
  // Projects the target in the new view, before roll, to find its direction on screen.
  const double pc = m_dViewLat * kRadPerDeg, d = lamT - m_dViewLon * kRadPerDeg;
  const double xT = std::sin(d) * std::cos(phiT);
  const double yT = std::cos(pc) * std::sin(phiT) - std::sin(pc) * std::cos(phiT) * std::cos(d);
  // Turns that direction to straight up: a target at angle θ from the +x axis gets roll 90 - θ, so
  // a target to the right (θ = 0) gets 90°.
  m_dRoll = xT == 0 && yT == 0 ? 0 : 90 - std::atan2(yT, xT) / kRadPerDeg;
  m_dDiscScale = 6;
  // The pan is zeroed before Project, so the offset computed next is absolute.
  m_dPanX = m_dPanY = 0;
  int w = 0, h = 0;
  ClientSize(w, h);
  float x = 0, y = 0;
  Project(latT, lonT, 1, w, h, x, y);
  m_dPanX = w / 2.0 - x;
  // Places the target at the horizontal middle and 62% down the picture.
  m_dPanY = 0.62 * h - y;
  Redraw();
}

void CGlobeDlg::OnWholeView()
{
  // Back to the initial zoom, keeping the view direction.
  m_dDiscScale = 0.45;
  m_dPanX = m_dPanY = m_dRoll = 0;
  Redraw();
}

void CGlobeDlg::OnZoomIn()
{
  // Steps of 1.5, with the same cap of 25 as the wheel.
  m_dDiscScale = std::min(25.0, m_dDiscScale * 1.5);
  Redraw();
}

void CGlobeDlg::OnZoomOut()
{
  m_dDiscScale = std::max(0.01, m_dDiscScale / 1.5);
  Redraw();
}

void CGlobeDlg::OnRotateLeft()
{
  m_dRoll += 3;
  // Keeps the roll within -180..180.
  if (m_dRoll > 180)
    m_dRoll -= 360;
  Redraw();
}

void CGlobeDlg::OnRotateRight()
{
  m_dRoll -= 3;
  if (m_dRoll < -180)
    m_dRoll += 360;
  Redraw();
}

void CGlobeDlg::OnRangeDown()
{
  // Halves the window down to the smaller of 0.75 h and an eighth of the default: the Earth stops
  // at 0.75 h, Jupiter at 0.3125 h.
  m_dPathHours = std::max(m_dPathHours / 2, std::min(0.75, DefaultPathHours(m_nBody) * 0.125));
  Redraw();
}

void CGlobeDlg::OnRangeUp()
{
  // Doubles the window up to MaxPathHours.
  m_dPathHours = std::min(m_dPathHours * 2, MaxPathHours(m_nBody));
  Redraw();
}
