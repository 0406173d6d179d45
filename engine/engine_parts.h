#pragma once
// The parts of an engine that a file holds only by its declared pointer:
// the file takes the part it uses without the whole object's definition.
// Null for a null engine.
struct OrbitEngine;
struct BusyState;
struct FitState;
struct IntegrationContext;

BusyState* BusyPart(OrbitEngine* engine);
const BusyState* BusyPart(const OrbitEngine* engine);
FitState* FitPart(OrbitEngine* engine);
const FitState* FitPart(const OrbitEngine* engine);
IntegrationContext* ContextPart(OrbitEngine* engine);
const IntegrationContext* ContextPart(const OrbitEngine* engine);
