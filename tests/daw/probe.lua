ardour {
	["type"]    = "dsp",
	name        = "Vesk Cycle Probe",
	category    = "Utility",
	license     = "MIT",
	author      = "Vesk",
	description = [[Passes audio through and logs each process cycle: whether the transport rolled, and the
loudest sample of the cycle in dBFS. The DAW checks put it after the instrument to see, block by block, what
the instrument played around a stop of the transport.]]
}

-- Shared memory: the number of cycles logged (an int at 0), then two floats per cycle from 1 on.
local capacity = 8192

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

function dsp_init (rate)
	self:shmem ():allocate (1 + 2 * capacity)
	self:shmem ():clear ()
end

function dsp_run (ins, outs, n_samples)
	local peak = 0
	for c = 1, #ins do
		if ins[c] ~= outs[c] then
			ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples)
		end
		peak = ARDOUR.DSP.compute_peak (ins[c], n_samples, peak)
	end

	local shmem = self:shmem ()
	local count = shmem:atomic_get_int (0)
	if count < capacity then
		local log = shmem:to_float (1):array ()
		log[2 * count + 1] = Session:transport_rolling () and 1 or 0
		log[2 * count + 2] = peak > 1e-10 and ARDOUR.DSP.accurate_coefficient_to_dB (peak) or -200
		shmem:atomic_set_int (0, count + 1)
	end
end
