// The hopper in which the grains wait: a small 2-D world of up to 16 round particles that bounce off the
// walls, the funnel and the floor, jostle each other, jitter and can be stirred into a vortex.
//
// A grain called for the next note is steered into the chute at the bottom of the funnel, slides down it and
// leaves the tank; the moment it leaves starts its flight onto the plate. Positions are tank pixels (walls at
// x 87 and 273, ceiling at y 68, floor at y 113, chute centred at x 180, y growing downward), velocities are
// pixels per second. The runtime advances the tank with a fixed tick of 1/240 s on the audio thread.
#pragma once

#include <cstdint>

namespace vesk
{

/** One grain in the tank. */
struct TankParticle
{
    double x = 0.0, y = 0.0;   // centre, tank pixels
    double vx = 0.0, vy = 0.0; // pixels per second
    int32_t weight = 1;        // rewritten by the runtime before every tick

    /** 2.15 to 4.4 pixels: heavier grains are drawn and collide larger, up to weight 16. */
    double radius() const noexcept { return 2.0 + 0.15 * (weight < 16 ? weight : 16); }
};

class Tank
{
public:
    /** Places the particles on the start grid with weight 1. */
    Tank() noexcept;

    /** Puts every particle back on the start grid and clears time and the chute; weights are kept. */
    void reset() noexcept;

    /** Advances the first count particles by one tick of dt seconds (always 1/240).
        gravity is the "Gravity" setting, agitation the effective agitation (0 off, above 1 acts as 1).
        skipMask marks grains out of the tank (left untouched), calledMask grains steered to the chute.
        Returns a mask of the grains that left the chute during this tick. Audio thread. */
    uint32_t stepMany (double dt, double gravity, int count, uint32_t skipMask, uint32_t calledMask,
                       double agitation) noexcept;

    /** Pushes a particle back inside the walls, ceiling, funnel slopes and floor, reflecting its speed into
        the boundary with restitution 0.8. With kick set, the slopes and the floor also keep it hopping. */
    static void contain (TankParticle& particle, bool kick) noexcept;

    TankParticle particles[16];
    double time = 0.0;      // seconds of tank time; drives the jitter and the vortex
    uint32_t chuteMask = 0; // bit i set while particle i slides down the chute
};

} // namespace vesk
