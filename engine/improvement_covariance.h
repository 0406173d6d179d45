#pragma once
// Covariance and one-sigma uncertainties of the last correction, from the
// normal equations left in the state.
struct FitState;
struct IntegrationContext;
struct IntegrationState;

// σ0 from the weighted residuals; N⁻¹ column by column; covariance = σ0² N⁻¹
// (σ0 in radians) with its size, epoch (the state's start epoch) and
// observation signature; the uncertainties by parameter position (angles in
// degrees) and those of a (1/a for e > 0.97), the period and the mean
// motion. A singular or non-finite inverse leaves the covariance and the
// uncertainties marked invalid.
void ComputeImprovementCovariance(const IntegrationContext& context, FitState& fit, const IntegrationState* state);

class DetClass;

// The one-sigma uncertainty of the object's distance from the observer, at
// the used observation nearest the middle of the used ones, over that
// distance: the last correction's covariance taken through the derivatives
// of the two-body position by the elements (central differences). NAN
// without a valid covariance of at least the five elements or without a
// used observation.
double DistanceRelativeUncertainty(const IntegrationContext& context, const FitState& fit, const DetClass& det);

// The one-sigma uncertainty (arcseconds) of the object's direction from the
// Earth's centre `days` after the last used observation: the last
// correction's covariance taken through the derivatives of the two-body
// position, as above. What the following nights' search must cover. NAN
// without a valid covariance of at least the five elements, without a used
// observation or without the planetary file at that time.
double SkyUncertaintyAfterArc(const IntegrationContext& context, const FitState& fit, const DetClass& det,
                              double days);
