// Runs in the meeting page before its own scripts. The page asks for a screen through
// getDisplayMedia, which this web engine does not offer; a desktop capture through getUserMedia
// takes its place, capped at what a meeting sends.
(function () {
    if (!navigator.mediaDevices)
        return;
    navigator.mediaDevices.getDisplayMedia = function () {
        return new Promise(function (resolve, reject) {
            var constraints = {
                "video": {
                    "mandatory": {
                        "chromeMediaSource": "desktop",
                        "maxWidth": 1920,
                        "maxHeight": 1080,
                        "maxFrameRate": 30
                    },
                    "optional": []
                }
            };
            navigator.getUserMedia(constraints, function (stream) {
                resolve(stream);
            }, function (error) {
                console.log("The following error occurred: " + error.name);
                reject(error);
            });
        });
    };
})();
