ardour {
	["type"]    = "dsp",
	name        = "Vesk Test Pulses",
	category    = "Utility",
	license     = "MIT",
	author      = "Vesk",
	description = [[A MIDI source at known places of the timeline, for checking how a track routes a plug-in's
MIDI to a synthesiser: while the transport rolls it sends a note from 0.5 s on, every 0.5 s, each 0.1 s long,
cycling through C4, E4, G4 and C5 on channel 1 at velocity 100. Incoming MIDI is dropped.]]
}

local first, every, length = 0.5, 0.5, 0.1
local pitches = { 60, 64, 67, 72 }

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } }
end

function dsp_run (_, _, n_samples)
	if not Session:transport_rolling () then
		return
	end

	-- The cycle covers the timeline samples [from, to); each pulse whose note-on or note-off falls there sends
	-- it at its sample (event times count from 1). Pulses are further apart than a cycle is long, so they come
	-- in order.
	local rate = Session:nominal_sample_rate ()
	local from = Session:transport_sample ()
	local to = from + n_samples
	local count = 1
	local k = math.max (0, math.floor ((from / rate - first - length) / every))
	while true do
		local on = math.floor ((first + k * every) * rate + 0.5)
		local off = on + math.floor (length * rate + 0.5)
		if on >= to then
			break
		end
		local pitch = pitches[k % #pitches + 1]
		if on >= from then
			midiout[count] = { time = on - from + 1, data = { 0x90, pitch, 100 } }
			count = count + 1
		end
		if off >= from and off < to then
			midiout[count] = { time = off - from + 1, data = { 0x80, pitch, 0 } }
			count = count + 1
		end
		k = k + 1
	end
end
