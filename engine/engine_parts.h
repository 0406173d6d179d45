#pragma once
// The busy guard of an engine that a file holds only by its declared
// pointer: the file takes the part it uses without the whole object's
// definition.
struct OrbitEngine;
struct BusyState;

BusyState* BusyPart(OrbitEngine* engine);
const BusyState* BusyPart(const OrbitEngine* engine);
