#pragma once
// The windows' own canvas, keeping where each text went and how large, so
// that a test can read the labels of a drawing as the screen has them.
#include <string>
#include <vector>

#include "views/ui/wx_scene_canvas.h"

class MeasuringCanvas : public WxSceneCanvas {
public:
  using WxSceneCanvas::WxSceneCanvas;
  struct Drawn {
    std::string text;
    SceneRect rect;
    SceneFont font;
  };
  void Text(const std::string& text, ScenePoint p, SceneFont font, uint32_t argb) override
  {
    const ScenePoint size = MeasureText(text, font);
    m_texts.push_back({text, {p.x, p.y, size.x, size.y}, font});
    WxSceneCanvas::Text(text, p, font, argb);
  }
  // The first text drawn as `text`, or null.
  const Drawn* Find(const std::string& text) const
  {
    for (const Drawn& d : m_texts)
      if (d.text == text)
        return &d;
    return nullptr;
  }
  std::vector<Drawn> m_texts;
};
