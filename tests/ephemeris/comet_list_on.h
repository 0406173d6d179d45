#pragma once
// The comet list without its window, its calculations holding the busy guard
// of a given orbit-determination object's engine (the window gives the
// current object's).
#include "determination/determination_host.h"
#include "ephemeris/eph_list.h"

struct CometListOn : CEphList {
  explicit CometListOn(CDetermination& view) : m_view(view) {}
  BusyState* CalculationBusy() override { return &m_view.m_session.Busy(); }
  CDetermination& m_view;
};
