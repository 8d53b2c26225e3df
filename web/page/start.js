// Starts the game when the browser can run it, and otherwise says why with a
// link to the leaderboard: never a blank canvas. Kept out of the page itself
// so that the page's content policy can forbid inline scripts.
'use strict';
(function () {
  var canvas = document.getElementById('game');
  var loading = document.getElementById('loading');
  var notice = document.getElementById('notice');

  function fallback(reason) {
    canvas.hidden = true;
    loading.hidden = true;
    document.getElementById('fallback-reason').textContent = reason;
    document.getElementById('fallback').hidden = false;
  }

  function say(text) {
    notice.textContent = text;
    notice.hidden = false;
  }

  function hasWebAssembly() {
    try {
      return typeof WebAssembly === 'object' &&
        new WebAssembly.Module(Uint8Array.of(0, 97, 115, 109, 1, 0, 0, 0)) instanceof WebAssembly.Module;
    } catch (e) {
      return false;
    }
  }

  function hasWebGL() {
    try {
      var probe = document.createElement('canvas');
      return !!(window.WebGLRenderingContext && probe.getContext('webgl'));
    } catch (e) {
      return false;
    }
  }

  if (!hasWebAssembly()) {
    fallback('This browser cannot run WebAssembly, or it is turned off.');
    return;
  }
  if (!hasWebGL()) {
    fallback('This browser cannot draw with WebGL, or it is turned off.');
    return;
  }

  var button = document.getElementById('full-screen');
  window.Module = {
    canvas: canvas,
    // Sounds are decoded by Web Audio when the game loads them, not by
    // audio elements while the data unpacks.
    noAudioDecoding: true,
    print: function (text) { console.log(text); },
    printErr: function (text) { console.warn(text); },
    setStatus: function (text) { if (text) loading.textContent = text; },
    onRuntimeInitialized: function () {
      loading.hidden = true;
      canvas.hidden = false;
      button.hidden = false;
      canvas.focus();
    },
    onAbort: function (what) {
      say('The game stopped: ' + what + '. Reload the page to start again.');
    }
  };
  canvas.addEventListener('webglcontextlost', function (event) {
    event.preventDefault();
    say('The graphics were lost. Reload the page to go on playing.');
  });
  button.addEventListener('click', function () {
    if (document.fullscreenElement)
      document.exitFullscreen();
    else
      canvas.requestFullscreen();
    canvas.focus();
  });
  // F11 would make the browser full screen around the page; the game's full
  // screen is its canvas alone, as on the desktop.
  document.addEventListener('keydown', function (event) {
    if (event.key === 'F11') {
      event.preventDefault();
      event.stopPropagation();
      button.click();
    }
  }, true);
  canvas.addEventListener('pointerdown', function () { canvas.focus(); });

  var script = document.createElement('script');
  script.src = 'kelvadrome.js';
  script.onerror = function () { fallback('The game could not be downloaded. Reload the page to try again.'); };
  document.body.appendChild(script);
})();
